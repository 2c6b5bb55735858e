#!/usr/bin/env bash
# How much of the version_changelog suite's wall time is spent outside the `tovin` children, in
# the harness, sandboxes, fixtures, spool probes and the test program's own start. Goal: < 15%.
#
#   bench/version_changelog/run.sh [BIN_DIR] [RUNS]
#
# BIN_DIR defaults to build/bench/bin (cmake --preset bench && cmake --build --preset bench).
#
# Each round runs the suite twice on one thread: plainly, for its wall time W; and with every
# child behind version_changelog_child_timer (VERSION_CHANGELOG_RUNNER), for the children's summed
# wall time C. The timer's own start-up lands outside C and would count against the suite, so the
# share is taken from the plain run: (W - C) / W. Medians over RUNS rounds.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=$(realpath "${1:-${BUILD_DIR:-build/bench}/bin}")
runs=${2:-7}
# BENCH_SMOKE=1: one round, only to show that the script still works (scripts/bench-smoke); the
# goal is then not judged.
judge=1
[[ "${BENCH_SMOKE:-}" == 1 ]] && runs=1 judge=0
for exe in version_changelog tovin version_changelog_child_timer; do
  [[ -x "$bin/$exe" ]] || { echo "run.sh: $bin/$exe is not built" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

suite() {  # suite OUTPUT_FILE [VAR=value | -u VAR]... [HARNESS ARGS...]; prints wall time in ns
  # Timed with bash's own clock and started by exec from a subshell: a `date` or `env` process
  # would add its own start-up to the suite's wall time.
  local out=$1 start end
  shift
  start=${EPOCHREALTIME/./}
  (
    while [[ $# -gt 0 && ( "$1" == *=* || "$1" == -u ) ]]; do
      if [[ "$1" == -u ]]; then unset "$2"; shift 2; else export "${1?}"; shift; fi
    done
    export VERSION_CHANGELOG_TOVIN="$bin/tovin"
    exec "$bin/version_changelog" --test-threads 1 "$@" >"$out" 2>&1
  ) || { cat "$out" >&2; echo "run.sh: the suite failed" >&2; exit 1; }
  end=${EPOCHREALTIME/./}
  echo $(((end - start) * 1000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/plain" ; : >"$work/children" ; : >"$work/timed" ; : >"$work/empty"
for ((run = 1; run <= runs; run++)); do
  # The test program's own start and exit: a filter that selects no case.
  suite "$work/out.txt" -u VERSION_CHANGELOG_RUNNER no-case-has-this-name >>"$work/empty"
  suite "$work/out.txt" -u VERSION_CHANGELOG_RUNNER >>"$work/plain"
  log="$work/children-$run.log"
  : >"$log"
  suite "$work/out.txt" VC_BENCH_CHILD_LOG="$log" \
    VERSION_CHANGELOG_RUNNER="$bin/version_changelog_child_timer" >>"$work/timed"
  awk '{ s += $1 } END { printf "%d\n", s }' "$log" >>"$work/children"
  count=$(wc -l <"$log")
done

cases=$(sed -n 's/^test result: ok\. \([0-9]*\) passed.*/\1/p' "$work/out.txt")
wall=$(median <"$work/plain")
children=$(median <"$work/children")
timed=$(median <"$work/timed")
empty=$(median <"$work/empty")
awk -v wall="$wall" -v children="$children" -v timed="$timed" -v count="$count" -v runs="$runs" \
  -v empty="$empty" -v cases="$cases" -v judge="$judge" '
  BEGIN {
    outside = wall - children
    printf "rounds: %d, medians; %d tovin children per suite run\n", runs, count
    printf "suite wall time (plain run):        %8.1f ms\n", wall / 1e6
    printf "inside the tovin children (timed):  %8.1f ms\n", children / 1e6
    printf "outside the children:               %8.1f ms = %.1f%% of wall time (goal < 15%%)\n",
           outside / 1e6, 100 * outside / wall
    printf "  of which the test program start:  %8.1f ms (a run that selects no case)\n",
           empty / 1e6
    printf "  of which per case (%d cases):     %8.2f ms\n", cases, (outside - empty) / (cases * 1e6)
    printf "(suite wall time with the timer:     %8.1f ms)\n", timed / 1e6
    exit (!judge || 100 * outside / wall < 15) ? 0 : 3
  }'
