#!/usr/bin/env bash
# hook-idle against the number of perches: wall time of one idle moment on the equal path (the
# sentinel already holds the running version, what the host pays at every idle moment) and on the
# upgrade path (one notice from 1.10.9), in homes of 1, 100, 10,000 and 100,000 perches, each but
# the session's own carrying another session's record.
#
# With BEFORE naming a second build, both builds run round-robin (for each round, each home, each
# path: BEFORE then TOVIN), so that machine load falls on both alike, and each row shows the
# medians and TOVIN's time as a ratio of BEFORE's. Every run is checked: nothing on stdout or
# stderr, no notice on the equal path, exactly one after an upgrade.
#
# ROUNDS (9) sets the counted rounds (one more warms the page cache first), PERCHES the homes'
# sizes ("1 100 10000 100000"). TOVIN measures another binary; by default the release preset's
# `tovin` is configured and built (only that target). BENCH_SMOKE=1 runs one round over homes of 1
# and 10 perches and checks the rows without judging any figure.
set -euo pipefail

root="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)"
cd "$root"

rounds="${ROUNDS:-9}"
read -r -a counts <<<"${PERCHES:-1 100 10000 100000}"
if [[ "${BENCH_SMOKE:-}" == 1 ]]; then
  rounds=1
  counts=(1 10)
fi

if [[ -z "${TOVIN:-}" ]]; then
  if [[ ! -f build/release/build.ninja ]]; then
    cmake --preset release >/dev/null
  fi
  cmake --build --preset release --target tovin >/dev/null
  TOVIN="${root}/build/release/bin/tovin"
fi
command -v sqlite3 >/dev/null || { echo "needs sqlite3: scripts/bootstrap --bench" >&2; exit 1; }
builds=(after)
declare -A program=([after]="${TOVIN}")
if [[ -n "${BEFORE:-}" ]]; then
  builds=(before after)
  program[before]="${BEFORE}"
fi

sandbox="$(mktemp -d)"
trap 'rm -rf "${sandbox}"' EXIT
printf '{"session_id":"bench-session"}' >"${sandbox}/payload.json"

# A home of $1 perches: the session's own, then others whose records name other sessions.
lay_home() {
  local home="${sandbox}/home-$1" i
  mkdir -p "${home}/tovinery/bench-perch"
  printf '{"tovin_id":"bench-perch","mode":"listen","session_id":"bench-session"}' \
    >"${home}/tovinery/bench-perch/info.json"
  if (($1 > 1)); then
    (cd "${home}/tovinery" && seq -f 'other-%06g' 1 $(($1 - 1)) | xargs mkdir)
    for ((i = 1; i < $1; i++)); do
      printf -v name 'other-%06d' "${i}"
      printf '{"tovin_id":"%s","mode":"listen","session_id":"session-%s"}' "${name}" "${i}" \
        >"${home}/tovinery/${name}/info.json"
    done
  fi
  printf '# Changelog\n\n## [1.10.10] - 2026-05-16\n\n- New.\n\n## [1.10.9] - 2026-05-15\n\n- Old.\n' \
    >"${home}/CHANGELOG.md"
}

# Runs build $1 on path $2 in the home of $3 perches and appends its wall time to the results.
measure() {
  local home="${sandbox}/home-$3" spool="${sandbox}/home-$3/tovinery/bench-perch/spool.db"
  local stored=1.10.10 notices=0
  [[ "$2" == upgrade ]] && stored=1.10.9
  rm -f "${spool}" "${spool}-journal"
  printf '{"version":"%s"}' "${stored}" >"${home}/last-seen-version.json"
  local start="${EPOCHREALTIME/./}"
  XAV_HOME="${home}" HOME="${home}" XAV_PLUGIN_ROOT="${home}" XAV_OVERRIDE_PKG_VERSION=1.10.10 \
    "${program[$1]}" hook-idle <"${sandbox}/payload.json" >"${sandbox}/stdout" 2>"${sandbox}/stderr"
  local end="${EPOCHREALTIME/./}"
  if [[ -f "${spool}" ]]; then
    notices="$(sqlite3 "${spool}" "SELECT count(*) FROM messages WHERE from_id = 'version-change'")"
  fi
  local want=0
  [[ "$2" == upgrade ]] && want=1
  if [[ -s "${sandbox}/stdout" || -s "${sandbox}/stderr" || "${notices}" != "${want}" ]]; then
    echo "$1, $2 path, $3 perches: ${notices} notices (want ${want}); stderr:" >&2
    cat "${sandbox}/stderr" >&2
    exit 1
  fi
  echo "$1 $2 $3 $((end - start))" >>"${sandbox}/results"
}

for count in "${counts[@]}"; do
  lay_home "${count}"
done
unset TOVIN_ECHO_COMMUNE
for round in $(seq 0 "${rounds}"); do
  [[ "${round}" == 1 ]] && rm -f "${sandbox}/results"  # round 0 only warms the page cache
  for count in "${counts[@]}"; do
    for path in equal upgrade; do
      for build in "${builds[@]}"; do
        measure "${build}" "${path}" "${count}"
      done
    done
  done
done

echo "after: ${TOVIN}${BEFORE:+; before: ${BEFORE}}; ${rounds} rounds, interleaved; wall ms, medians"
awk -v n="${rounds}" -v counts="${counts[*]}" -v compare="${BEFORE:+1}" '
  { ms[$1, $2, $3, ++seen[$1, $2, $3]] = $4 / 1000 }
  function median(build, path, count,   i, j, v, t) {
    for (i = 1; i <= n; i++) v[i] = ms[build, path, count, i]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return v[int((n + 1) / 2)]
  }
  END {
    k = split(counts, sizes, " ")
    if (compare) {
      printf "| path    | perches | before ms | after ms | after / before |\n"
      printf "|---------|--------:|----------:|---------:|---------------:|\n"
    } else {
      printf "| path    | perches | ms |\n|---------|--------:|---:|\n"
    }
    split("equal upgrade", paths, " ")
    for (p = 1; p <= 2; p++) for (s = 1; s <= k; s++) {
      a = median("after", paths[p], sizes[s])
      if (compare) {
        b = median("before", paths[p], sizes[s])
        printf "| %-7s | %7d | %9.2f | %8.2f | %14.3f |\n", paths[p], sizes[s], b, a, (b > 0 ? a / b : 0)
      } else {
        printf "| %-7s | %7d | %.2f |\n", paths[p], sizes[s], a
      }
    }
  }' "${sandbox}/results"
