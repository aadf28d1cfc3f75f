#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time each.
set -euo pipefail
build=$1
seconds=${2:-60}
top=$(cd "$(dirname "$0")/.." && pwd)
status=0
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target" _fuzz)
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$top/fuzz/corpus/$name" ] && seeds+=("$top/fuzz/corpus/$name")
  [ -d "$top/fuzz/regressions/$name" ] && seeds+=("$top/fuzz/regressions/$name")
  echo "== $name: ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
       -artifact_prefix="$build/fuzz-crash-$name-" "$corpus" "${seeds[@]}" 2>"$build/fuzz-$name.log"; then
    echo "!! $name failed; see $build/fuzz-$name.log"
    tail -n 40 "$build/fuzz-$name.log"
    status=1
  else
    grep -E '^Done|stat::number_of_executed_units' "$build/fuzz-$name.log" | tail -n 1 || true
  fi
done
exit $status
