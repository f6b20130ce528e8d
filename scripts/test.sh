#!/usr/bin/env bash
# Runs every test suite through ctest: unit tests, codec, parser, extension, viewer, Wine and
# the whole-road acceptance suite. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure "$@"
