# Sourced by the tovin benchmarks: make_equal_path_sandbox DIR fills DIR with what `tovin hook-idle`
# finds at an idle moment on a machine in use (the session's perch among three others, a
# six-entry changelog, the sentinel at the running version) and exports the environment that
# points tovin at it.
make_equal_path_sandbox() {
  local sandbox="$1" perch="$1/tovinery/bench-perch" i patch
  mkdir -p "${perch}"
  : >"${perch}/ready"
  printf '{"tovin_id":"bench-perch","mode":"listen","session_id":"bench-session","state":"listener","project_history":[]}' \
    >"${perch}/info.json"
  for i in 1 2 3; do
    mkdir -p "${sandbox}/tovinery/other-${i}"
    printf '{"tovin_id":"other-%s","mode":"listen","session_id":"other-%s"}' "$i" "$i" \
      >"${sandbox}/tovinery/other-${i}/info.json"
  done
  {
    printf '# Changelog\n'
    for patch in 10 9 8 7 6 5; do
      printf '\n## [1.10.%s] - 2026-05-%s\n\n- Entry for 1.10.%s.\n' "$patch" "$((patch + 6))" "$patch"
    done
  } >"${sandbox}/CHANGELOG.md"
  printf '{"session_id":"bench-session"}' >"${sandbox}/payload.json"
  printf '{"version":"1.10.10"}' >"${sandbox}/last-seen-version.json"
  export XAV_HOME="${sandbox}" HOME="${sandbox}" XAV_PLUGIN_ROOT="${sandbox}"
  export XAV_OVERRIDE_PKG_VERSION=1.10.10
  unset TOVIN_ECHO_COMMUNE
}
