#!/usr/bin/env bash
# The main job: the freshly built setup program installs under Wine into a throwaway prefix
# under build/main-job (the native stand-in into a throwaway profile where Wine is missing)
# and reports what it installed and what its message box said.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${QV_BUILD_DIR:-build}")
program="$build/qorva_vault_setup"
[ -x "$program" ] || { echo "main-job: $program is missing; run the build first" >&2; exit 1; }
exe="$build/QorvaVault_Setup_v0.2.0.exe"
[ -f "$exe" ] || { echo "main-job: $exe is missing; run the build first" >&2; exit 1; }

echo "main-job: Windows setup program: $exe ($(stat -c %s "$exe") bytes)"
helpers="$build/tests/installer-wine/helpers"
if command -v wine >/dev/null 2>&1 && command -v wineserver >/dev/null 2>&1 && [ -f "$helpers/qv-boxreader.exe" ]; then
  # The real program, as a Windows user meets it. Bounded twice: the script stops Wine after
  # nine minutes, and timeout stops the script.
  prefix="$build/main-job/wine/prefix"
  status=0
  timeout -k 15 720 node scripts/wine-install.js "$build" </dev/null || status=$?
  if [ "$status" -ne 0 ]; then
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    echo "main-job: installing under Wine failed (status $status)" >&2
    exit 1
  fi
else
  echo "main-job: Wine or its helpers are missing; running the native stand-in instead"
  profile="$build/main-job/profile"
  rm -rf "$profile"
  mkdir -p "$profile/AppData/Local"
  echo "main-job: running the native build with LOCALAPPDATA=$profile/AppData/Local"
  box=$(LOCALAPPDATA="$profile/AppData/Local" "$program" </dev/null)
  echo "main-job: installed into $profile/AppData/Local/QorvaVault:"
  (cd "$profile/AppData/Local/QorvaVault" && find . -type f | sort | sed 's|^\./|  |')
  echo "main-job: its message box said:"
  printf '%s\n' "$box" | sed 's/^/  | /'
fi

# Where the release outputs are, so the person who ran the build can pick them up.
release="$build/release/site"
echo "main-job: release outputs:"
echo "  setup program:  $exe"
if [ -f "$release/downloads/QorvaVault_Setup_v0.2.0.exe.sha256" ]; then
  echo "  release bundle: $release/ (the viewer as a static site; serve this folder)"
  echo "  download:       $release/downloads/QorvaVault_Setup_v0.2.0.exe"
  echo "  checksum:       $release/downloads/QorvaVault_Setup_v0.2.0.exe.sha256 ($(cut -d' ' -f1 "$release/downloads/QorvaVault_Setup_v0.2.0.exe.sha256"))"
  # A bundle older than the program would hand out a stale download.
  if cmp -s "$exe" "$release/downloads/QorvaVault_Setup_v0.2.0.exe" &&
     (cd "$release/downloads" && sha256sum -c --status QorvaVault_Setup_v0.2.0.exe.sha256); then
    echo "  the download equals the built setup program and its checksum verifies"
  else
    echo "main-job: the release bundle does not match $exe; rebuild" >&2
    exit 1
  fi
else
  echo "main-job: the release bundle is missing ($release); the build's qv_release_bundle target makes it" >&2
  exit 1
fi
