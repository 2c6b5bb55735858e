#!/usr/bin/env bash
# What a clean build costs in CPU: configures a preset into a fresh directory with ccache off,
# builds it, and prints two totals and the slowest steps.
#   - .ninja_log: the sum of every step's end minus start (wall time per step; machine load and
#     parallel steps inflate it);
#   - user+sys: CPU time of every compiler and linker process, taken by GNU time through CMake's
#     launchers (load hardly moves it).
#
#   bench/build/cpu_seconds.sh [PRESET] [TARGET...]
#
# PRESET defaults to dev; with no TARGET the whole preset is built. BUILD_DIR picks the build
# directory (default build/cpu-<preset>, emptied first); JOBS the parallel steps (2); TOP the
# number of slowest steps listed (5); CMAKE_ARGS more cache settings for the configure step.
# BENCH_SMOKE=1 builds only the utf8 library (or the TARGETs given) in build/cpu-smoke, whatever
# BUILD_DIR says (scripts/bench-smoke hands every benchmark its build, which this one would empty),
# only to show that the script still works.
set -euo pipefail

root="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)"
cd "$root"
preset="${1:-dev}"
shift || true
build_dir="${BUILD_DIR:-build/cpu-${preset}}"
if [[ "${BENCH_SMOKE:-}" == 1 ]]; then
  build_dir=build/cpu-smoke
  (($# > 0)) || set -- utf8
fi
jobs="${JOBS:-2}"
top="${TOP:-5}"

rm -rf "${build_dir}"
mkdir -p "${build_dir}"
build_dir="$(cd "${build_dir}" && pwd)"
cpu_log="${build_dir}/cpu.log"
launcher="${build_dir}/timed"
# One line per process: user, sys and the file it wrote (the argument after -o).
cat >"${launcher}" <<'LAUNCHER'
#!/usr/bin/env bash
out=unknown
for ((i = 1; i < $#; i++)); do
  if [[ "${!i}" == -o ]]; then
    next=$((i + 1))
    out="${!next}"
  fi
done
exec /usr/bin/time -a -o "${TIMED_LOG}" -f "%U %S ${out}" "$@"
LAUNCHER
chmod +x "${launcher}"

export CCACHE_DISABLE=1 TIMED_LOG="${cpu_log}"
cmake --preset "${preset}" -B "${build_dir}" -DCMAKE_C_COMPILER_LAUNCHER="${launcher}" \
  -DCMAKE_CXX_COMPILER_LAUNCHER="${launcher}" -DCMAKE_CXX_LINKER_LAUNCHER="${launcher}" \
  -DCMAKE_C_LINKER_LAUNCHER="${launcher}" ${CMAKE_ARGS:-} >/dev/null
: >"${cpu_log}"
target_args=()
if (($# > 0)); then
  target_args=(--target "$@")
fi
start=$(date +%s)
cmake --build "${build_dir}" -j "${jobs}" "${target_args[@]}" >/dev/null
wall=$(($(date +%s) - start))

# ninja logs a step once per output; a step with several outputs repeats its times.
steps_ms="$(awk '!/^#/ && !seen[$1 FS $2 FS $3]++ { sum += $2 - $1 } END { print sum }' \
  "${build_dir}/.ninja_log")"
# GNU time adds a line of its own when a step fails; only the timing lines count.
timings="$(grep -E '^[0-9.]+ [0-9.]+ ' "${cpu_log}")"
cpu="$(awk '{ sum += $1 + $2 } END { printf "%.1f", sum }' <<<"${timings}")"
echo "| ${preset} clean build ($(git rev-parse --short HEAD), -j${jobs}) | seconds |"
echo "|---|---:|"
echo "| steps in .ninja_log (sum of end - start) | $(awk -v ms="${steps_ms}" 'BEGIN { printf "%.1f", ms / 1000 }') |"
echo "| compiler and linker CPU (user + sys) | ${cpu} |"
echo "| wall | ${wall} |"
echo
echo "| slowest steps (user + sys) | seconds |"
echo "|---|---:|"
awk '{ printf "%.1f %s\n", $1 + $2, $3 }' <<<"${timings}" | sort -rn | head -n "${top}" \
  | sed -E "s#${build_dir}/##; s#CMakeFiles/[^/]+\.dir/##" | awk '{ printf "| %s | %s |\n", $2, $1 }'
