#!/usr/bin/env bash
# Runs the whole version_changelog suite with every `tovin` child timed from outside, and reports
# the share of the suite's wall time spent outside the children (harness, sandboxes, fixtures,
# spool probes, process start). Goal: under 15%.
#
#   bench/version_changelog/run.sh [BIN_DIR] [RUNS]
#
# BIN_DIR defaults to build/bench/bin (cmake --preset bench && cmake --build --preset bench).
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=$(realpath "${1:-build/bench/bin}")
runs=${2:-5}
for exe in version_changelog tovin version_changelog_child_timer; do
  [[ -x "$bin/$exe" ]] || { echo "run.sh: $bin/$exe is not built" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
results=()
for ((run = 1; run <= runs; run++)); do
  log="$work/children-$run.log"
  : >"$log"
  start=$(date +%s%N)
  VC_BENCH_CHILD_LOG="$log" \
    VERSION_CHANGELOG_TOVIN="$bin/tovin" \
    VERSION_CHANGELOG_RUNNER="$bin/version_changelog_child_timer" \
    "$bin/version_changelog" --test-threads 1 >"$work/out-$run.txt" 2>&1 ||
    { cat "$work/out-$run.txt" >&2; echo "run.sh: the suite failed" >&2; exit 1; }
  end=$(date +%s%N)
  wall=$((end - start))
  children=$(awk '{ s += $1 } END { printf "%d", s }' "$log")
  count=$(wc -l <"$log")
  results+=("$wall $children $count")
done

printf '%s\n' "${results[@]}" | sort -n | awk -v runs="$runs" '
  { wall[NR] = $1; child[NR] = $2; count[NR] = $3 }
  END {
    m = int((runs + 1) / 2)
    overhead = wall[m] - child[m]
    printf "runs: %d (median by wall time shown)\n", runs
    printf "suite wall time:        %8.1f ms\n", wall[m] / 1e6
    printf "inside %2d tovin children: %6.1f ms\n", count[m], child[m] / 1e6
    printf "outside the children:   %8.1f ms = %.1f%% of wall time (goal < 15%%)\n",
           overhead / 1e6, 100 * overhead / wall[m]
    exit (100 * overhead / wall[m] < 15) ? 0 : 3
  }'
