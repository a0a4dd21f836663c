#!/usr/bin/env bash
# Every test, headless: the normal build, then the same tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer (clang, which also builds the
# fuzz targets), then a brief run of each fuzz target.
set -euo pipefail
build=${1:-build}
asan=${2:-build-asan}
fuzz_seconds=${3:-20}
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== tests (release build)"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

echo "== tests (address and undefined-behaviour sanitizers)"
CC=clang CXX=clang++ cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DGLOWMARK_SANITIZE=ON -DGLOWMARK_FUZZ=ON -DGLOWMARK_BENCH=OFF >/dev/null
cmake --build "$asan" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$asan" --output-on-failure -j "$jobs" --timeout 900

echo "== fuzz smoke (${fuzz_seconds}s each)"
shopt -s nullglob
for fuzzer in "$asan"/fuzz/*/fuzz_*; do
  [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  corpus="$asan/fuzz-corpus/$name"
  mkdir -p "$corpus"
  seeds=("fuzz/seeds/$name")
  [ -d "${seeds[0]}" ] || seeds=()
  echo "-- $name"
  "$fuzzer" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" "${seeds[@]}" 2>"$asan/$name.log" \
    || { tail -n 60 "$asan/$name.log"; exit 1; }
done
echo "all test stages passed"
