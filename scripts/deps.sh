#!/usr/bin/env bash
# Installs what the build and the test suites need, only when something is missing.
# Safe to run again: each step checks first.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_packages=(
  cmake g++ make libgtest-dev libgmock-dev          # native build and unit tests
  g++-mingw-w64-x86-64-posix                         # the Windows setup program
  wine wine64 xvfb xauth                             # running it here
  procps                                             # ps and pgrep: no test process left behind
  chromium                                           # extension and viewer suites
  nodejs npm                                         # test drivers
  zip unzip libarchive-tools p7zip-full python3 openssl  # independent ZIP tools, certificates
  fonts-droid-fallback                               # glyphs such as ＋ in the docs screenshots
)

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node 20 may already come from elsewhere than Debian's package.
if command -v node >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
filtered=()
for p in "${missing[@]}"; do [ -n "$p" ] && filtered+=("$p"); done

if [ ${#filtered[@]} -gt 0 ]; then
  echo "deps: installing ${filtered[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${filtered[@]}" >/dev/null
fi

# The test drivers need Node 20 or later; Debian 12's own nodejs is 18. The registry's node
# package brings the official binary for this platform.
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -lt 20 ]; then
  echo "deps: Node $node_major is too old; installing Node 20 from the npm registry"
  npm install -g --no-audit --no-fund --loglevel=error node@20
  hash -r
fi

if [ -f package-lock.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    echo "deps: npm ci"
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi
