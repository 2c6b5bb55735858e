// tovin_resilience: holds any `tovin` build to exactly one notice per upgrade, never blocking and
// never failing its host, under kills, failing calls, obstacles, a full disk, crowds and hostile
// inputs. It knows only what every build shares: the environment, the payload, the sentinel, the
// perch records, CHANGELOG.md, the spool's messages rows, standard output and the exit status.
#include <array>

#include "harness/harness.h"
#include "testkit/stop_signals.h"
#include "tests/cases.h"
#include "tests/resilience/resilience_cases.h"

namespace cases {

// The case frame's lock; the cases here take it as version_changelog's do.
harness::ProcessLock ENV_LOCK;  // NOLINT(readability-identifier-naming)

}  // namespace cases

namespace {

#define RESILIENCE_CASE(name)                                             \
  harness::make_case(#name, &resilience::name, resilience::name##_source, \
                     harness::CaseKind::kIntegration)

// In ascending byte order of the names, as the harness runs them.
const std::array kCases = {
    RESILIENCE_CASE(failing_sweep_after_version_remind),
    RESILIENCE_CASE(failing_sweep_live_perch_beside),
    RESILIENCE_CASE(failing_sweep_multi_step),
    RESILIENCE_CASE(failing_sweep_single_step),
    RESILIENCE_CASE(full_disk_never_gives_two_notices),
    RESILIENCE_CASE(hostile_changelogs),
    RESILIENCE_CASE(hostile_payloads),
    RESILIENCE_CASE(hostile_perch_records),
    RESILIENCE_CASE(hostile_sentinels),
    RESILIENCE_CASE(kill_sweep_after_version_remind),
    RESILIENCE_CASE(kill_sweep_live_perch_beside),
    RESILIENCE_CASE(kill_sweep_multi_step),
    RESILIENCE_CASE(kill_sweep_single_step),
    RESILIENCE_CASE(many_runs_at_once_give_one_notice_per_upgrade),
    RESILIENCE_CASE(nothing_in_place_of_a_file_makes_it_wait),
};

#undef RESILIENCE_CASE

}  // namespace

int main(int argc, char** argv) {
  testkit::end_cleanly_on_stop_signals();
  if (const int status = resilience::run_namespace_side_if_asked(argc, argv); status >= 0) {
    return status;
  }
  return harness::run_static_tables(argc, argv, {kCases});
}
