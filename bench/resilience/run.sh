#!/usr/bin/env bash
# tovin_resilience as a benchmark: for the tovin built beside it, the calls one emission run makes
# in each upgrade scene and the kill points its sweep takes from them (the calls that touch the
# sandbox or the payload and all between), and the wall time of the whole program, on the dev
# preset (the build CI runs it in). Figures, not limits: the counts follow the build, the time the
# machine.
#
#   bench/resilience/run.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/dev; the script configures and builds it when needed.
# BENCH_SMOKE=1 runs only the kill sweeps, one kill point per scene, and fails when the program
# fails: only to show that the script still works (scripts/bench-smoke).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/dev}
if [[ "${build}" == build/dev ]]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target tovin_resilience tovin >/dev/null
fi
bin="${build}/bin"
[[ -x "${bin}/tovin_resilience" && -x "${bin}/tovin" ]] ||
  { echo "run.sh: ${bin}/tovin_resilience or ${bin}/tovin is not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
export VERSION_CHANGELOG_TOVIN="${bin}/tovin"

# The whole program as CTest would run it, one case after another, timed by bash's own clock.
start=${EPOCHREALTIME/./}
status=0
program=("${bin}/tovin_resilience" --show-output)
if [[ "${BENCH_SMOKE:-}" == 1 ]]; then
  export VERSION_CHANGELOG_SWEEP_STRIDE=1000000
  program+=(kill_sweep_)
fi
"${program[@]}" >"${work}/out" 2>&1 || status=$?
end=${EPOCHREALTIME/./}

echo "| Upgrade scene | Calls traced | Kill points swept | Calls failed in turn |"
echo "| --- | ---: | ---: | ---: |"
grep -E '^scene "[^"]+": [0-9]+ kill points swept \((one in [0-9]+ of )?calls [0-9]+ to [0-9]+ of [0-9]+\)$' \
  "${work}/out" | while IFS= read -r line; do
  scene=${line#scene \"}
  scene=${scene%%\"*}
  kills=${line##*\": }
  kills=${kills%% *}
  traced=${line##* of }
  traced=${traced%)}
  failed=$(grep -E "^scene \"${scene}\": [0-9]+ of [0-9]+ system calls failed in turn" \
    "${work}/out" | sed -E 's/.*: ([0-9]+) of.*/\1/' || true)
  echo "| ${scene} | ${traced} | ${kills} | ${failed:-(not run)} |"
done
echo
printf 'whole program (%s, %s cores): %.1f s, exit %d\n' "${build}" "$(nproc)" \
  "$(((end - start) / 1000))e-3" "${status}"
grep -E '^test result:' "${work}/out" || true
if [[ "${BENCH_SMOKE:-}" == 1 && "${status}" != 0 ]]; then
  cat "${work}/out" >&2
  exit 1
fi
