#!/usr/bin/env bash
# Installs what is missing, builds the test build with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh test
if [ ! -f build/test/build.ninja ]; then
  cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMBRIX_SANITIZE=ON
fi
cmake --build build/test

export QT_QPA_PLATFORM=offscreen
# intercept_strndup=0: the X keyboard library reads its strings with strndup
# past their terminator, which the interceptor reports as an overflow.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_strndup=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build/test
ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"
