#!/usr/bin/env bash
# Builds the system and runs the main job (see README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/examples/job-settings/print-job-settings ]; then
  build/examples/job-settings/print-job-settings
else
  echo "built; no main job yet"
fi
