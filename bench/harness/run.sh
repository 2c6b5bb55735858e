#!/usr/bin/env bash
# Runner overhead of our harness against GoogleTest, on the same 10,000 trivially passing cases.
# Prints, per row, both medians and their ratio (ours / GoogleTest; <= 1.0 means no slower), then
# peak memory and the -O0 compile time of each 10,000-case source.
#
#   bench/harness/run.sh [--runs N] [--no-compile] [--no-build]
#
# --no-build measures the binaries already in BUILD_DIR again without configuring or building.
# BUILD_DIR (default build/bench) is configured with the bench preset. Needs the bench packages
# (scripts/bootstrap --bench: GoogleTest, hyperfine, GNU time).
# BENCH_SMOKE=1 does all of it once with 20 cases, only to show that it still works
# (scripts/bench-smoke).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

runs=30
cases=10000
warmup=3
if [[ "${BENCH_SMOKE:-}" == 1 ]]; then
  runs=1 cases=20 warmup=0
fi
compile=1
build_first=1
while (($#)); do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --no-compile) compile=0; shift ;;
    --no-build) build_first=0; shift ;;
    *) echo "usage: $0 [--runs N] [--no-compile] [--no-build]" >&2; exit 2 ;;
  esac
done

build=${BUILD_DIR:-build/bench}
if ((build_first)); then
  scripts/bootstrap --bench
  cmake --preset bench -B "$build" -DHARNESS_BENCH_CASE_COUNT="$cases" >/dev/null
  cmake --build "$build" -j 2 --target harness_bench_10k gtest_bench_10k
fi
ours="$build/bin/harness_bench_10k"
gtest="$build/bin/gtest_bench_10k"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

median() {  # median of one hyperfine run, in seconds
  hyperfine -N --warmup "$warmup" --runs "$runs" --export-csv "$tmp/h.csv" "$@" >/dev/null 2>&1
  awk -F, 'NR == 2 { print $4 }' "$tmp/h.csv"
}

printf '\n%-28s %14s %14s %8s\n' "runner overhead (median)" "harness" "GoogleTest" "ratio"
row() {  # row TITLE "OURS ARGS" "GTEST ARGS"
  local a b
  a=$(median "$ours $2")
  b=$(median "$gtest $3")
  awk -v t="$1" -v a="$a" -v b="$b" \
    'BEGIN { printf "%-28s %12.2fms %12.2fms %8.2f\n", t, a * 1000, b * 1000, a / b }'
}
row "all cases, 1 thread" "--test-threads 1" ""
row "all cases, default threads" "" ""
row "list" "--list" "--gtest_list_tests"
middle=$(printf 'case_%05d' $((cases / 2)))
row "one-name filter" "--exact $middle" "--gtest_filter=Bench.$middle"

peak() {  # peak resident set size in KiB of one run
  /usr/bin/time -f '%M' -o "$tmp/m" "$@" >/dev/null 2>&1 || true
  cat "$tmp/m"
}
printf '\n%-28s %14s %14s %8s\n' "peak memory (all cases)" "harness" "GoogleTest" "ratio"
for threads in 1 default; do
  if [[ $threads == 1 ]]; then a=$(peak "$ours" --test-threads 1); else a=$(peak "$ours"); fi
  b=$(peak "$gtest")
  awk -v t="$threads thread(s)" -v a="$a" -v b="$b" \
    'BEGIN { printf "%-28s %12dKiB %12dKiB %8.2f\n", t, a, b, a / b }'
done

if ((compile)); then
  # The generated sources alone, at -O0, as a developer's edit-compile loop sees them.
  src="$build/bench/harness"
  cxx=${CXX:-g++}
  seconds() { local s; s=$(date +%s.%N); "$@"; awk -v s="$s" -v e="$(date +%s.%N)" 'BEGIN { print e - s }'; }
  a=$(seconds "$cxx" -std=c++20 -O0 -I"$root" -c "$src/harness_bench_cases.cc" -o /dev/null)
  b=$(seconds "$cxx" -std=c++20 -O0 -c "$src/gtest_bench_cases.cc" -o /dev/null)
  printf '\n%-28s %14s %14s %8s\n' "compile $cases cases (-O0)" "harness" "GoogleTest" "ratio"
  awk -v a="$a" -v b="$b" 'BEGIN { printf "%-28s %13.1fs %13.1fs %8.2f\n", "'"$cxx"'", a, b, a / b }'
fi
