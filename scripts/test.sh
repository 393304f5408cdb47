#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/setup-test.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROOKERY_SANITIZE=ON -DROOKERY_BENCH=OFF
cmake --build build-test
cd build-test
ctest --output-on-failure -j"$(nproc)" --timeout 600
