#!/usr/bin/env bash
# The test suite once more, built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# Learning lines under the sanitizers would take long: take the regular build's (the test
# command builds them first).
lines_from=()
if [ -s "$here/build/data/rabbithill/lines_expert" ]; then
  lines_from=(-DKS_LINES_FROM="$here/build/data")
fi
"$here/scripts/build.sh" "$here/build-asan" -DKS_SANITIZE=ON -DKS_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
  "${lines_from[@]}"
cd "$here/build-asan"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$here/scripts/lsan.supp:print_suppressions=0
ctest --output-on-failure -j "$(nproc)" --timeout 900
