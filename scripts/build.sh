#!/usr/bin/env bash
# Builds everything (the Windows setup program, the native stand-in, the test tools) and runs
# the main job: the setup program installing into a throwaway profile under build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
if [ -x scripts/main-job.sh ]; then bash scripts/main-job.sh; fi
