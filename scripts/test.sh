#!/usr/bin/env bash
# Sets everything up and runs every test: the full build under ctest, the Debian package and its
# checks, the core again under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzzers
# for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
build=${KORBI_BUILD_DIR:-build}

echo "== build ($build)"
cmake --preset dev -B "$build"
cmake --build "$build" -j"$jobs"

echo "== tests"
status=0
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j"$jobs" || status=1

echo "== Debian package"
bash scripts/package.sh "$build" || status=1

echo "== core tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" || status=1

echo "== fuzzing"
bash scripts/fuzz.sh "${KORBI_FUZZ_SECONDS:-60}" || status=1

if [ "$status" -ne 0 ]; then
  echo "Some tests FAILED"
fi
exit "$status"
