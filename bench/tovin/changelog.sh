#!/usr/bin/env bash
# hook-idle with a large CHANGELOG.md: wall time and peak resident memory (GNU time) of one
# emission (sentinel one version behind, so the changelog is read), against an idle run on the
# equal path, which reads no changelog. Rows: the six-entry changelog; 16 MiB of headings; a million
# entries in about 12 MB; 64 MiB of headings. Every one is read whole, as a stream (past 1024
# distinct steps the count stops). Goal: peak memory a small constant above the idle run.
# BUILD_DIR overrides the build directory (default: build/bench); TOVIN runs another tovin binary
# (to compare builds); RUNS the runs per row (5; the median is shown).
# BENCH_SMOKE=1 runs it once at a tiny size (each file
# a thousandth of its size), only to show that it still works (scripts/bench-smoke).
set -euo pipefail

root="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)"
cd "$root"
runs="${RUNS:-5}"
scale=1
[[ "${BENCH_SMOKE:-}" == 1 ]] && runs=1 scale=1024

source bench/tovin/release_tovin.sh

sandbox="$(mktemp -d)"
trap 'rm -rf "${sandbox}"' EXIT
changelogs="${sandbox}/changelogs"
mkdir -p "${changelogs}"
{
  printf '# Changelog\n'
  for patch in 10 9 8 7 6 5; do
    printf '\n## [1.10.%s] - 2026-05-%s\n\n- Entry for 1.10.%s.\n' "$patch" "$((patch + 6))" "$patch"
  done
} >"${changelogs}/six-entries"
# Headings of pre-releases between the two versions, each a step: the costliest kind of entry.
headings() {  # $1 bytes at most
  awk -v bytes="$1" 'BEGIN { n = 0; total = 0
    while (1) { line = sprintf("## [1.10.10-%d] - 2026-05-16", n++)
                if (total + length(line) + 1 > bytes) break
                print line; total += length(line) + 1 } }'
}
headings $((16 * 1024 * 1024 / scale)) >"${changelogs}/16-MiB-of-headings"
awk -v scale="${scale}" 'BEGIN { for (i = 0; i < 1000000 / scale; i++) printf "## %d.0.0\n", i + 2 }' >"${changelogs}/a-million-entries"
headings $((64 * 1024 * 1024 / scale)) >"${changelogs}/64-MiB-of-headings"

home="${sandbox}/home"
perch="${home}/tovinery/bench-perch"
mkdir -p "${perch}"
printf '{"tovin_id":"bench-perch","mode":"listen","session_id":"bench-session"}' \
  >"${perch}/info.json"
printf '{"session_id":"bench-session"}' >"${sandbox}/payload.json"
export XAV_HOME="${home}" HOME="${home}" XAV_PLUGIN_ROOT="${home}"
export XAV_OVERRIDE_PKG_VERSION=1.10.10
unset TOVIN_ECHO_COMMUNE

# One run: "<wall seconds> <peak KiB>", after laying the sentinel at $1.
one_run() {
  printf '{"version":"%s"}' "$1" >"${home}/last-seen-version.json"
  rm -f "${perch}/spool.db"
  /usr/bin/time -f '%e %M' -o "${sandbox}/time" "${TOVIN}" hook-idle <"${sandbox}/payload.json"
  cat "${sandbox}/time"
}
median_row() {  # $1 label, $2 stored version
  local results=()
  for _ in $(seq "${runs}"); do results+=("$(one_run "$2")"); done
  printf '%s\n' "${results[@]}" | sort -n | awk -v label="$1" -v n="${runs}" \
    'NR == int((n + 1) / 2) { printf "| %-40s | %8.3f | %8.1f |\n", label, $1, $2 / 1024 }'
}

echo "tovin: ${TOVIN}"
echo "| row                                      | time (s) | peak MiB |"
echo "|------------------------------------------|---------:|---------:|"
cp "${changelogs}/six-entries" "${home}/CHANGELOG.md"
median_row "idle (equal versions, changelog unread)" 1.10.10
for name in six-entries 16-MiB-of-headings a-million-entries 64-MiB-of-headings; do
  cp "${changelogs}/${name}" "${home}/CHANGELOG.md"
  median_row "emission, ${name}" 1.10.9
done
