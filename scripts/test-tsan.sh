#!/usr/bin/env bash
# Builds, under ThreadSanitizer, the unit tests that run the server, its sessions, the log
# outputs, the request statistics and the other parts that work from several threads, and
# runs them. A data race fails the test that shows it. tools/tsan.supp holds the reasoned suppressions.
set -euo pipefail
cd "$(dirname "$0")/.."
concerns="http;tls;log;session;static;template;graceful;admin"
targets=(rookery_http_tests rookery_tls_tests rookery_log_tests rookery_log_outputs_tests
         rookery_session_tests rookery_static_tests rookery_template_tests rookery_graceful_tests
         rookery_admin_tests)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROOKERY_TSAN=ON \
  -DROOKERY_BENCH=OFF -DROOKERY_UNIT_TEST_CONCERNS="$concerns"
cmake --build build-tsan -t "${targets[@]}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tools/tsan.supp"
# Only the tests of the targets built above (the others' placeholders are left out).
cd build-tsan
ctest --output-on-failure -j"$(nproc)" --timeout 600 -E 'NOT_BUILT|^fuzz_replay'
