#!/usr/bin/env bash
# Runs every benchmark program once; figures are read, never asserted.
set -euo pipefail
build=${1:-build}
export QT_QPA_PLATFORM=offscreen
export GLOWMARK_RESOURCES="$PWD/resources"
shopt -s nullglob
for b in "$build"/bench/*/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" ${BENCH_ARGS:-}
done
