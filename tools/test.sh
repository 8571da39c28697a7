#!/usr/bin/env bash
# Installs what is missing, builds Tarvoss in Release and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh all
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
