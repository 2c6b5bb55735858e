#!/usr/bin/env bash
# hook-idle over outside files of any size: wall time and peak resident memory (GNU time) of one
# idle moment with a 256 MiB sentinel, a 256 MiB session record and a 256 MiB changelog, each
# against a plain idle run, the rows taken round-robin so that machine load falls on all alike.
#
#   idle            equal versions, small files: what every idle moment pays
#   sentinel        equal versions; the sentinel holds them padded with SIZE of white space
#   record          equal versions; the session's info.json names it after SIZE of escaped paths
#   emission        an upgrade from 1.10.5 over the six-entry changelog (the changelog is read only
#                   on an upgrade, so this is its baseline)
#   changelog       the same upgrade with SIZE of text inside the changelog
#
# Every row is checked too: no notice on the equal path, one notice with step count 5 on an
# upgrade. Prints medians, and each row's ratio to the idle run (and the changelog's to the
# emission). Goal: peak memory a small constant above the idle run whatever SIZE is, and time
# linear in SIZE.
#
# SIZE_MIB (256) sets the size, ROUNDS (5) the rounds. TOVIN measures another binary; by default
# the release preset's `tovin` is configured and built (only that target). BENCH_SMOKE=1 runs one
# round at 1 MiB and checks the rows without judging any figure.
set -euo pipefail

root="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)"
cd "$root"

size_mib="${SIZE_MIB:-256}"
rounds="${ROUNDS:-5}"
if [[ "${BENCH_SMOKE:-}" == 1 ]]; then
  size_mib=1
  rounds=1
fi
size=$((size_mib * 1024 * 1024))

if [[ -z "${TOVIN:-}" ]]; then
  if [[ ! -f build/release/build.ninja ]]; then
    cmake --preset release >/dev/null
  fi
  cmake --build --preset release --target tovin >/dev/null
  TOVIN="${root}/build/release/bin/tovin"
fi
for tool in /usr/bin/time sqlite3; do
  command -v "${tool}" >/dev/null || { echo "needs ${tool}: scripts/bootstrap --bench" >&2; exit 1; }
done

sandbox="$(mktemp -d)"
trap 'rm -rf "${sandbox}"' EXIT
home="${sandbox}/home"
perch="${home}/tovinery/bench-perch"
mkdir -p "${perch}" "${sandbox}/files"
touch "${perch}/ready"
printf '{"session_id":"bench-session"}' >"${sandbox}/payload.json"

# Whole copies of the line `$2` (its line end dropped when `$3` is "joined") in about `$1` bytes.
repeat() {
  local copies=$(($1 / (${#2} + 1)))
  if [[ "${3:-}" == joined ]]; then
    { yes -- "$2" || true; } | head -n "${copies}" | tr -d '\n'
  else
    { yes -- "$2" || true; } | head -n "${copies}"
  fi
}
files="${sandbox}/files"
printf '{"tovin_id":"bench-perch","mode":"listen","session_id":"bench-session"}' >"${files}/record"
{
  printf '{"tovin_id":"bench-perch","mode":"listen","project_history":['
  repeat "${size}" '"C:\\Users\\someone\\projects\\p\u00e9\\src",' joined
  printf '"end"],"session_id":"bench-session"}'
} >"${files}/large-record"
{
  printf '{"version":"1.10.10"'
  head -c "${size}" /dev/zero | tr '\0' ' '
  printf '}'
} >"${files}/large-sentinel"
changelog_entry() {  # $1 patch
  printf '## [1.10.%s] - 2026-05-%s\n\n- Entry for 1.10.%s.\n\n' "$1" "$(($1 + 6))" "$1"
}
{
  printf '# Changelog\n\n'
  for patch in 10 9 8 7 6 5; do changelog_entry "${patch}"; done
} >"${files}/changelog"
{
  printf '# Changelog\n\n'
  for patch in 10 9 8; do changelog_entry "${patch}"; done
  repeat "${size}" "- A line of release notes that is no heading, as most of a changelog is."
  printf '\n'
  for patch in 7 6 5; do changelog_entry "${patch}"; done
} >"${files}/large-changelog"

export XAV_HOME="${home}" HOME="${home}" XAV_PLUGIN_ROOT="${home}"
export XAV_OVERRIDE_PKG_VERSION=1.10.10
unset TOVIN_ECHO_COMMUNE

# Lays the scene of row $1; the large files are linked in, not copied.
lay() {
  local sentinel="{\"version\":\"1.10.10\"}" record="${files}/record" changelog="${files}/changelog"
  rm -f "${home}/last-seen-version.json" "${perch}/spool.db" "${perch}/info.json" \
    "${home}/CHANGELOG.md"
  case "$1" in
    sentinel) ln "${files}/large-sentinel" "${home}/last-seen-version.json" ;;
    record) record="${files}/large-record" ;;
    emission) sentinel='{"version":"1.10.5"}' ;;
    changelog) sentinel='{"version":"1.10.5"}' changelog="${files}/large-changelog" ;;
  esac
  [[ -e "${home}/last-seen-version.json" ]] || printf '%s' "${sentinel}" >"${home}/last-seen-version.json"
  ln "${record}" "${perch}/info.json"
  ln "${changelog}" "${home}/CHANGELOG.md"
}

# What row $1 must leave: no notice on the equal path, one with step count 5 after an upgrade.
check() {
  local notices=0 steps=""
  if [[ -f "${perch}/spool.db" ]]; then
    notices="$(sqlite3 "${perch}/spool.db" \
      "SELECT count(*) FROM messages WHERE from_id = 'version-change'")"
    steps="$(sqlite3 "${perch}/spool.db" "SELECT body FROM messages" |
      sed -n 's|.*<step_count>\([0-9]*\)</step_count>.*|\1|p')"
  fi
  case "$1" in
    emission | changelog) [[ "${notices}" == 1 && "${steps}" == 5 ]] ;;
    *) [[ "${notices}" == 0 ]] ;;
  esac || {
    echo "row $1: ${notices} notices, step count '${steps}'; stderr:" >&2
    cat "${sandbox}/stderr" >&2
    exit 1
  }
}

rows=(idle sentinel record emission changelog)
for round in $(seq "${rounds}"); do
  for row in "${rows[@]}"; do
    lay "${row}"
    # The wall clock in microseconds (GNU time counts hundredths), the peak from GNU time.
    start="${EPOCHREALTIME/./}"
    /usr/bin/time -f '%M' -o "${sandbox}/time" "${TOVIN}" hook-idle \
      <"${sandbox}/payload.json" >"${sandbox}/stdout" 2>"${sandbox}/stderr"
    end="${EPOCHREALTIME/./}"
    # Nothing on stdout, and nothing on stderr: every file here is usable, however large.
    [[ ! -s "${sandbox}/stdout" && ! -s "${sandbox}/stderr" ]] || {
      echo "row ${row}: output; stderr:" >&2
      cat "${sandbox}/stderr" >&2
      exit 1
    }
    check "${row}"
    echo "${row} $(((end - start)))e-6 $(cat "${sandbox}/time")" >>"${sandbox}/results"
  done
done

echo "tovin: ${TOVIN}; files of ${size_mib} MiB; ${rounds} rounds, interleaved"
awk -v n="${rounds}" '
  { time[$1, ++count[$1]] = $2 + 0; peak[$1, count[$1]] = $3 }
  function median(kind, row,   i, j, v, t) {
    for (i = 1; i <= n; i++) v[i] = (kind == "t" ? time[row, i] : peak[row, i])
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return v[int((n + 1) / 2)]
  }
  END {
    split("idle sentinel record emission changelog", rows, " ")
    printf "| row       | time (s) | x idle | peak MiB | x idle |\n"
    printf "|-----------|---------:|-------:|---------:|-------:|\n"
    it = median("t", "idle"); ip = median("p", "idle")
    for (r = 1; r <= 5; r++) {
      t = median("t", rows[r]); p = median("p", rows[r])
      printf "| %-9s | %8.4f | %6.1f | %8.1f | %6.2f |\n", rows[r], t, (it > 0 ? t / it : 0), p / 1024, p / ip
    }
    et = median("t", "emission"); ep = median("p", "emission")
    printf "\nchangelog against emission: time x%.1f, peak memory x%.2f\n", \
      (et > 0 ? median("t", "changelog") / et : 0), median("p", "changelog") / ep
  }' "${sandbox}/results"
