#!/usr/bin/env bash
# The main job: the freshly built setup program installs into a throwaway profile under
# build/main-job and reports where it installed and what its message box said.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${QV_BUILD_DIR:-build}")
program="$build/qorva_vault_setup"
[ -x "$program" ] || { echo "main-job: $program is missing; run the build first" >&2; exit 1; }
exe="$build/QorvaVault_Setup_v0.2.0.exe"
[ -f "$exe" ] || { echo "main-job: $exe is missing; run the build first" >&2; exit 1; }

profile="$build/main-job/profile"
rm -rf "$profile"
mkdir -p "$profile/AppData/Local"

echo "main-job: Windows setup program: $exe ($(stat -c %s "$exe") bytes)"
echo "main-job: running the native build with LOCALAPPDATA=$profile/AppData/Local"
box=$(LOCALAPPDATA="$profile/AppData/Local" "$program")
echo "main-job: installed into $profile/AppData/Local/QorvaVault:"
(cd "$profile/AppData/Local/QorvaVault" && find . -type f | sort | sed 's|^\./|  |')
echo "main-job: its message box said:"
printf '%s\n' "$box" | sed 's/^/  | /'
