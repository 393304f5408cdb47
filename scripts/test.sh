#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test
# (the fuzz corpora among them, replayed); then cross-builds the Windows program and runs
# its smoke test under wine; then builds the fuzz targets with clang and runs each for a
# few seconds; then runs the tests that drive the server and the log from many threads
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/setup-test.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROOKERY_SANITIZE=ON -DROOKERY_BENCH=OFF
cmake --build build-test
(cd build-test && ctest --output-on-failure -j"$(nproc)" --timeout 600)
bash scripts/test-windows.sh
bash scripts/test-fuzz.sh
bash scripts/test-tsan.sh
