#!/usr/bin/env bash
# Runs every benchmark program once; figures are read, never asserted.
set -euo pipefail
build=${1:-build}
export QT_QPA_PLATFORM=offscreen
export GLOWMARK_RESOURCES="$PWD/resources"
while IFS= read -r b; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" ${BENCH_ARGS:-}
done < <(find "$build/bench" -type f -name "bench_*" -perm -u+x | sort)
