#!/usr/bin/env bash
# Runs every test suite through ctest: unit tests, codec, parser, extension, viewer, Wine and
# the whole-road acceptance suite. Installs what is missing first. Two entries run at a time:
# most of them wait on a browser or a fake site, and the heavy ones hold a lock of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j2 "$@"
