#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan and UBSan, only what they need) and runs each
# for a few seconds from its seed corpus: enough to catch a target that no longer builds
# or that crashes early. The long runs are tools/fuzz.sh's, by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROOKERY_FUZZ=ON \
  -DROOKERY_TESTS=OFF -DROOKERY_BENCH=OFF
cmake --build build-fuzz -t fuzz_all
bash tools/fuzz.sh -b build-fuzz -t "${ROOKERY_FUZZ_SECONDS:-3}" -o build-fuzz/ci-run
