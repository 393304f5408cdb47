#!/usr/bin/env bash
# Cross-builds the Windows program (build-windows/corvane.exe, that target only) with the
# mingw-w64 toolchain and runs its smoke test under wine, in bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release
cmake --build build-windows -t corvane
timeout 600 bash tests/windows/smoke.sh build-windows/corvane.exe build-windows/smoke
