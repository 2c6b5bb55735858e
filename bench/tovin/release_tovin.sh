# Sourced by the tovin benchmarks, from the repository root: sets TOVIN to the optimised `tovin`
# of the bench preset in BUILD_DIR (default build/bench), configured and built as needed, unless
# TOVIN already names a binary to measure.
if [[ -z "${TOVIN:-}" ]]; then
  build_dir="${BUILD_DIR:-build/bench}"
  scripts/bootstrap --bench
  if [[ ! -f "${build_dir}/build.ninja" ]]; then
    cmake --preset bench -B "${build_dir}" >/dev/null
  fi
  cmake --build "${build_dir}" --target tovin >/dev/null
  TOVIN="$(cd "${build_dir}/bin" && pwd)/tovin"
fi
