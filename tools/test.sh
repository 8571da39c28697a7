#!/usr/bin/env bash
# Installs what is missing, builds Tarvoss and its benchmarks in Release and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh all
# At most eight jobs: the machine may be shared.
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
# Tests and benchmarks asked for by name, whatever an earlier configuration (tools/demo.sh turns
# them off) left in the build folder's cache; a build without tests fails instead of passing.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOSS_BUILD_TESTS=ON \
    -DTARVOSS_BUILD_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"
