#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on a working copy of its committed corpus, at most
# JOBS at a time, and prints the executions of each and their total. A crash fails the run with
# the target's report; the input that caused it is left in BUILD_DIR/fuzz.
#   JOBS=2 fuzz/run.sh BUILD_DIR SECONDS_PER_TARGET
set -euo pipefail
build=$(realpath "$1")
seconds=$2
jobs=${JOBS:-2}
cd "$(dirname "$0")/.."

run_target() {
  local name=$1
  mkdir -p "$build/fuzz/work/$name"
  cp -n "fuzz/corpus/$name/"* "$build/fuzz/work/$name/" 2>/dev/null || true
  (cd "$build/fuzz" && "./${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 \
    -rss_limit_mb=2048 "work/$name" >"$name.log" 2>&1)
}

names=()
for corpus in fuzz/corpus/*/; do names+=("$(basename "$corpus")"); done
echo "fuzz: ${names[*]} for ${seconds}s each, ${jobs} at a time"
status=0
running=0
for name in "${names[@]}"; do
  if ((running >= jobs)); then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || status=1
  running=$((running - 1))
done

total=0
for name in "${names[@]}"; do
  log="$build/fuzz/$name.log"
  if grep -q "^stat::number_of_executed_units" "$log"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $name ran $runs inputs"
    total=$((total + runs))
  else
    tail -n 60 "$log"
    echo "fuzz: $name stopped early (see $log)" >&2
    status=1
  fi
done
echo "fuzz: $total inputs in total"
exit $status
