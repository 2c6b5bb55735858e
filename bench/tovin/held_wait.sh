#!/usr/bin/env bash
# hook-idle while another process holds what it waits on: BURST runs at once (20) after one
# upgrade, each timed from its start to its end, with nothing held (the runs only contend with
# each other), with the home lock held (flock), and with the spool held (BEGIN EXCLUSIVE in the
# sqlite3 shell). Every run shares one wait budget of 500 ms for all its waiting, so a held row
# should end within start-up plus the budget, however many run at once. Prints median, p90 and max
# per row over ROUNDS bursts (5). The tests only check that such runs give up and defer the
# notice: on a loaded machine no bound on wall time holds, which is why the time is measured here.
# BUILD_DIR overrides the build directory (default: build/bench); TOVIN runs another tovin binary.
# BENCH_SMOKE=1 runs it once at a tiny size, only to show that it still works (scripts/bench-smoke).
set -euo pipefail

root="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)"
cd "$root"
burst="${BURST:-20}"
rounds="${ROUNDS:-5}"
[[ "${BENCH_SMOKE:-}" == 1 ]] && burst=2 rounds=1

source bench/tovin/release_tovin.sh
command -v sqlite3 >/dev/null || { echo "held_wait.sh: needs the sqlite3 shell" >&2; exit 2; }
command -v flock >/dev/null || { echo "held_wait.sh: needs flock (util-linux)" >&2; exit 2; }

sandbox="$(mktemp -d)"
holder=""
cleanup() {
  [[ -z "${holder}" ]] || kill "${holder}" 2>/dev/null || true
  rm -rf "${sandbox}"
}
trap cleanup EXIT
trap 'exit 130' INT TERM  # through the EXIT trap: nothing left behind
home="${sandbox}/home"
perch="${home}/tovinery/bench-perch"
printf '{"session_id":"bench-session"}' >"${sandbox}/payload.json"
export XAV_HOME="${home}" HOME="${home}" XAV_PLUGIN_ROOT="${home}"
export XAV_OVERRIDE_PKG_VERSION=1.10.10
unset TOVIN_ECHO_COMMUNE

fresh_home() {
  rm -rf "${home}"
  mkdir -p "${perch}"
  printf '{"tovin_id":"bench-perch","mode":"listen","session_id":"bench-session"}' \
    >"${perch}/info.json"
  printf '# Changelog\n\n## [1.10.10] - 2026-05-16\n\n- New.\n\n## [1.10.9] - 2026-05-15\n' \
    >"${home}/CHANGELOG.md"
  printf '{"version":"1.10.9"}' >"${home}/last-seen-version.json"
}

# Returns once the command after $1 fails, which it does while $1 is held; gives up after 10 s.
await_held() {
  local what="$1" try
  shift
  for ((try = 0; try < 1000; try++)); do
    "$@" 2>/dev/null || return 0
    sleep 0.01
  done
  echo "held_wait.sh: the ${what} was not held within 10 s" >&2
  exit 1
}

# Holds $1 (lock or spool) in a background process, $holder, whose end lets go; returns once it
# is held.
hold() {
  case "$1" in
    lock)
      (exec 9>"${home}/.tovin.lock" && flock --exclusive 9 && exec sleep 3600) &
      holder=$!
      await_held lock flock --exclusive --nonblock "${home}/.tovin.lock" true
      ;;
    spool)
      sqlite3 "${perch}/spool.db" 'CREATE TABLE IF NOT EXISTS held (x);'
      mkfifo "${sandbox}/to-holder"
      sqlite3 "${perch}/spool.db" <"${sandbox}/to-holder" &
      holder=$!
      exec 8>"${sandbox}/to-holder"
      # The holder waits out the probes of await_held rather than fail against them.
      printf '.timeout 10000\nBEGIN EXCLUSIVE;\nINSERT INTO held VALUES (1);\n' >&8
      await_held spool sqlite3 "${perch}/spool.db" 'BEGIN IMMEDIATE; ROLLBACK;'
      ;;
  esac
}

release() {
  if [[ -n "${holder}" ]]; then
    kill "${holder}" 2>/dev/null || true
    wait "${holder}" 2>/dev/null || true
    holder=""
  fi
  exec 8>&-
  rm -f "${sandbox}/to-holder"
}

# One burst: every run's wall time in ms, one a line, appended to $1.
burst_times() {
  local i runs=()
  for ((i = 0; i < burst; i++)); do
    (
      start="${EPOCHREALTIME}"
      "${TOVIN}" hook-idle <"${sandbox}/payload.json" 2>/dev/null 8>&-
      end="${EPOCHREALTIME}"
      awk -v s="${start}" -v e="${end}" 'BEGIN { printf "%.0f\n", (e - s) * 1000 }'
    ) >>"$1" &
    runs+=($!)
  done
  wait "${runs[@]}"  # not the holder
}

printf '| held | runs | median ms | p90 ms | max ms |\n|---|---:|---:|---:|---:|\n'
for held in nothing lock spool; do
  times="${sandbox}/times-${held}"
  : >"${times}"
  for ((round = 0; round < rounds; round++)); do
    fresh_home
    [[ "${held}" == nothing ]] || hold "${held}"
    burst_times "${times}"
    release
  done
  sort -n "${times}" | awk -v held="${held}" '{ v[NR] = $1 } END {
    printf "| %s | %d | %d | %d | %d |\n", held, NR, v[int((NR + 1) / 2)], v[int(NR * 0.9 + 0.999)], v[NR] }'
done
echo "budget: 500 ms for all of a run's waiting; tovin: ${TOVIN}"
