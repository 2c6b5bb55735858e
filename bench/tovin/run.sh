#!/usr/bin/env bash
# hook-idle latency against its floors, measured with hyperfine on a release build:
#   equal path (sentinel already current: what the host pays at every idle moment)
#     against a trivial C++ program built the same way (process start);
#   emission path (sentinel one version behind: block rendered, row inserted, sentinel rewritten)
#     against a minimal C program that opens a fresh spool and inserts one row;
#   start-up floor: the equal path against an empty C program built dynamically and as a static
#     PIE, run round-robin in one process (tovin_bench_interleave) so load falls on all alike.
# Goals: equal path <= 1.5x its floor, emission path <= 1.3x its floor, and the equal path
# <= 1.1x the empty dynamic C program (and, as the bar to beat, 1.0x the empty static PIE).
# BUILD_DIR overrides the build directory (default: build/bench); RUNS the measured runs (300).
# BENCH_SMOKE=1 runs it once at a tiny size, only to show that it still works (scripts/bench-smoke).
set -euo pipefail

root="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)"
cd "$root"
build_dir="${BUILD_DIR:-build/bench}"
runs="${RUNS:-300}"
warmup=20
if [[ "${BENCH_SMOKE:-}" == 1 ]]; then
  runs=1 warmup=0
  export RUNS=1
fi

scripts/bootstrap --bench
if [[ ! -f "${build_dir}/build.ninja" ]]; then
  cmake --preset bench -B "${build_dir}" >/dev/null
fi
cmake --build "${build_dir}" --target tovin tovin_bench_process_floor tovin_bench_sqlite_floor \
  tovin_bench_interleave tovin_bench_empty_dynamic >/dev/null
# Only where the toolchain links a static PIE (tovin is then built that way too).
cmake --build "${build_dir}" --target tovin_bench_empty_static_pie >/dev/null 2>&1 || true
bin="$(cd "${build_dir}/bin" && pwd)"

sandbox="$(mktemp -d)"
trap 'rm -rf "${sandbox}"' EXIT
source bench/tovin/equal_path_sandbox.sh
make_equal_path_sandbox "${sandbox}"
perch="${sandbox}/tovinery/bench-perch"

# Both commands of a pair run through the same shell with the same redirection; hyperfine subtracts
# the shell's own start-up.
# Ratios of medians: on a shared machine the mean follows whoever else is busy.
ratio() {  # median of row $2 (default: the second command) over the first, from the CSV export
  awk -F, -v row="${2:-3}" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "median") col = i }
           NR == 2 { floor = $col } NR == row { printf "%.2fx (medians %.2f ms / %.2f ms)", $col / floor, $col * 1000, floor * 1000 }' "$1"
}

echo "== equal path =="
printf '{"version":"1.10.10"}' >"${sandbox}/last-seen-version.json"
hyperfine --warmup "${warmup}" --runs "${runs}" --export-csv "${sandbox}/equal.csv" \
  -n floor "'${bin}/tovin_bench_process_floor' <'${sandbox}/payload.json'" \
  -n hook-idle "'${bin}/tovin' hook-idle <'${sandbox}/payload.json'" \
  -n tovin-start "'${bin}/tovin' --version <'${sandbox}/payload.json' >/dev/null"
if [[ -e "${perch}/spool.db" ]]; then
  echo "run.sh: the equal path wrote a spool; the measurement is void" >&2
  exit 1
fi

echo "== start-up floor, interleaved =="
echo "tovin: $(file -b "${bin}/tovin" | cut -d, -f1-2,5)"
subjects=("empty-dynamic=${bin}/tovin_bench_empty_dynamic")
if [[ -x "${bin}/tovin_bench_empty_static_pie" ]]; then
  subjects+=("empty-static-pie=${bin}/tovin_bench_empty_static_pie")
fi
subjects+=("tovin-hook-idle-equal=${bin}/tovin,hook-idle")
"${bin}/tovin_bench_interleave" "${runs}" "${sandbox}/payload.json" "${subjects[@]}" \
  | tee "${sandbox}/floor.md"
if [[ -e "${perch}/spool.db" ]]; then
  echo "run.sh: the equal path wrote a spool; the measurement is void" >&2
  exit 1
fi
echo "== start-up cost per run (instructions: valgrind; page faults: GNU time) =="
bash bench/tovin/startup_cost.sh "${sandbox}/payload.json" "${subjects[@]}"
if command -v strace >/dev/null; then
  # A static tovin must need no shared object and no name service at run time.
  strace -f -e trace=openat,open -o "${sandbox}/opens" "${bin}/tovin" hook-idle \
    <"${sandbox}/payload.json"
  if grep -E '\.so|nsswitch|/etc/(passwd|group|hosts)' "${sandbox}/opens"; then
    echo "run.sh: tovin opened a shared object or a name-service file (above)" >&2
    exit 1
  fi
fi

echo "== emission path =="
reset="printf '{\"version\":\"1.10.9\"}' >'${sandbox}/last-seen-version.json'; rm -f '${perch}/spool.db' '${sandbox}/floor.db'"
hyperfine --warmup "$((warmup / 4))" --runs "${runs}" --prepare "${reset}" --export-csv "${sandbox}/emit.csv" \
  -n sqlite-floor "'${bin}/tovin_bench_sqlite_floor' '${sandbox}/floor.db'" \
  -n hook-idle "'${bin}/tovin' hook-idle <'${sandbox}/payload.json'"
if command -v sqlite3 >/dev/null; then
  rows="$(sqlite3 "${perch}/spool.db" "SELECT COUNT(*) FROM messages WHERE from_id = 'version-change'")"
else
  rows=1  # no sqlite3 shell to check with
fi
if [[ "${rows}" != 1 ]]; then
  echo "run.sh: the emission path left ${rows} rows instead of 1; the measurement is void" >&2
  exit 1
fi

echo
echo "equal path:    hook-idle / process floor = $(ratio "${sandbox}/equal.csv") (goal <= 1.5x)"
# How much of that is tovin's own start-up (loader, C++ runtime, argument parser), not the hook.
echo "               tovin --version / process floor = $(ratio "${sandbox}/equal.csv" 4)"
echo "emission path: hook-idle / sqlite floor  = $(ratio "${sandbox}/emit.csv") (goal <= 1.3x)"
echo "start-up:      tovin-hook-idle-equal / empty-dynamic = $(awk -F'|' '/tovin-hook-idle-equal/ { gsub(/ /, "", $6); print $6 }' "${sandbox}/floor.md") (goal <= 1.1x)"
