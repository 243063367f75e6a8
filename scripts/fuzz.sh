#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs the decoder's, the .dmp reader's and the .3d
# reader's for SECONDS seconds each and the cave.json reader's and the dump3d text reader's for half
# as long, each on a scratch copy of its seed corpus. Exits non-zero on any crash, leak, time-out or
# sanitizer report; the offending inputs are kept in BUILD/fuzz-artifacts.
set -euo pipefail

if [ $# -ne 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS" >&2
  exit 2
fi
seconds=$1
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORBI_FUZZ_BUILD_DIR:-$root/build-fuzz}
artifacts=$build/fuzz-artifacts

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DKORBI_CORE_ONLY=ON -DKORBI_FUZZ=ON -DKORBI_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target fuzz_decoder fuzz_dmp fuzz_cavejson fuzz_dump3d fuzz_model3d

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$artifacts"

status=0
for name in decoder dmp cavejson dump3d model3d; do
  corpus=$scratch/$name
  cp -r "$root/fuzz/corpus/$name" "$corpus"
  time=$seconds
  if [ "$name" = cavejson ] || [ "$name" = dump3d ]; then time=$(( (seconds + 1) / 2 )); fi
  args=(-max_total_time="$time" -timeout=10 -print_final_stats=1
        -artifact_prefix="$artifacts/$name-")
  if [ -f "$root/fuzz/$name.dict" ]; then args+=(-dict="$root/fuzz/$name.dict"); fi
  echo "== fuzz_$name for ${time}s"
  if ! "$build/fuzz/fuzz_$name" "${args[@]}" "$corpus" >"$scratch/$name.log" 2>&1; then
    status=1
  fi
  # A sanitizer report that did not stop the run still counts as a failure.
  if grep -q -E 'runtime error:|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)' \
      "$scratch/$name.log"; then
    status=1
  fi
  if [ $status -ne 0 ]; then
    cat "$scratch/$name.log"
    echo "== fuzz_$name FAILED; inputs in $artifacts" >&2
    exit $status
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done' "$scratch/$name.log" || true
done
echo "== all fuzz targets ran clean"
