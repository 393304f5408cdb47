#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test,
# then cross-builds the Windows program and runs its smoke test under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/setup-test.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROOKERY_SANITIZE=ON -DROOKERY_BENCH=OFF
cmake --build build-test
(cd build-test && ctest --output-on-failure -j"$(nproc)" --timeout 600)
bash scripts/test-windows.sh
