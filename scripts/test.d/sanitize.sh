#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of
# their own (build-sanitize) and runs them there. A memory error, a leak or undefined behaviour
# fails the run. Warnings are checked by the normal build: GCC's flow analysis sees false
# "uninitialized" cases in the standard headers once the sanitizers instrument them.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${TESSARO_JOBS:-$(nproc)}
cmake -S . -B build-sanitize -G Ninja -DTESSARO_SANITIZE=ON -DTESSARO_WERROR=OFF -DTESSARO_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$jobs" --target unit_tests
echo "Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize -L unit --output-on-failure -j "$jobs" --timeout 600
