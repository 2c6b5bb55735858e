#!/usr/bin/env bash
# KILLS trials of one upgrade (1.10.9 -> 1.10.10) each: `tovin hook-idle` killed with SIGKILL at a
# random moment, then one idle moment undisturbed; each must leave what a host expects: exactly
# one version-change row, the sentinel at the new version, and no temporary file, intent or
# journal in the home or the perch. Not part of CI: the kills land wherever the scheduler puts them.
#
# TOVIN: the program (default: build/release/bin/tovin, built with the release preset when
# missing); KILLS: 200; MAX_DELAY_MS: kills land 0..MAX_DELAY_MS (5) after the start, plus the
# start-up of sleep(1) itself.
# BENCH_SMOKE=1 runs it once at a tiny size, only to show that it still works (scripts/bench-smoke).
set -euo pipefail

root="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)"
tovin="${TOVIN:-${root}/build/release/bin/tovin}"
kills="${KILLS:-200}"
[[ "${BENCH_SMOKE:-}" == 1 ]] && kills=2
max_delay_ms="${MAX_DELAY_MS:-5}"
if [[ -z "${TOVIN:-}" && ! -x "${tovin}" ]]; then
  (cd "${root}" && cmake --preset release >/dev/null && cmake --build --preset release --target tovin >/dev/null)
fi
command -v sqlite3 >/dev/null || { echo "kill_loop.sh: needs the sqlite3 shell" >&2; exit 2; }

sandbox="$(mktemp -d)"
trap 'rm -rf "${sandbox}"' EXIT
home="${sandbox}/home"
perch="${home}/tovinery/kill-perch"
mkdir -p "${perch}"
: >"${perch}/ready"
printf '{"tovin_id":"kill-perch","mode":"listen","session_id":"kill-session"}' >"${perch}/info.json"
printf '## [1.10.10] - 2026-05-16\n\n## [1.10.9] - 2026-05-15\n' >"${home}/CHANGELOG.md"
printf '{"version":"1.10.9"}' >"${home}/last-seen-version.json"
printf '{"session_id":"kill-session"}' >"${sandbox}/payload.json"
export XAV_HOME="${home}" HOME="${home}" XAV_PLUGIN_ROOT="${home}" XAV_OVERRIDE_PKG_VERSION=1.10.10
unset TOVIN_ECHO_COMMUNE

rows() {
  if [[ -e "${perch}/spool.db" ]]; then
    sqlite3 "${perch}/spool.db" "SELECT COUNT(*) FROM messages WHERE from_id = 'version-change'" \
      2>/dev/null || echo "?"
  else
    echo 0
  fi
}

leftovers() {
  (cd "${home}" && find . -name '.*.??????' -o -name '.tovin-notice-intent.json' \
    -o -name '*-journal' -o -name '*-wal')
}

killed=0
bad=0
for ((i = 1; i <= kills; i++)); do
  # A fresh upgrade for each trial: the kill must land while the notice is being given.
  rm -f "${perch}/spool.db" "${home}/.tovin-notice-intent.json"
  printf '{"version":"1.10.9"}' >"${home}/last-seen-version.json"
  "${tovin}" hook-idle <"${sandbox}/payload.json" 2>/dev/null &
  pid=$!
  sleep "$(printf '0.%04d' $((RANDOM % (max_delay_ms * 10 + 1))))"
  kill -KILL "${pid}" 2>/dev/null || true
  wait "${pid}" 2>/dev/null || killed=$((killed + 1))
  "${tovin}" hook-idle <"${sandbox}/payload.json" 2>/dev/null
  n="$(rows)"
  sentinel="$(cat "${home}/last-seen-version.json")"
  left="$(leftovers)"
  if [[ "${n}" != 1 || "${sentinel}" != '{"version":"1.10.10"}' || -n "${left}" ]]; then
    bad=$((bad + 1))
    echo "trial ${i}: ${n} rows, sentinel ${sentinel}, left: ${left:-nothing}"
  fi
done
echo "tovin:   ${tovin}"
echo "trials:  ${kills} (${killed} runs killed before they finished)"
echo "bad:     ${bad} (not exactly one row, sentinel not 1.10.10, or files left behind)"
status=0
((bad == 0)) || status=1
((status == 0)) && echo "ok"
exit "${status}"
