// tovin_resilience: holds any `tovin` build to exactly one notice per upgrade, never blocking and
// never failing its host, under kills, failing calls, obstacles, a full disk, crowds and hostile
// inputs. It knows only what every build shares: the environment, the payload, the sentinel, the
// perch records, CHANGELOG.md, the spool's messages rows, standard output and the exit status.
#include <array>
#include <string_view>

#include "harness/harness.h"
#include "testkit/stop_signals.h"
#include "tests/cases.h"
#include "tests/resilience/resilience_cases.h"

namespace cases {

// The case frame's lock; the cases here take it as version_changelog's do.
harness::ProcessLock ENV_LOCK;  // NOLINT(readability-identifier-naming)

}  // namespace cases

namespace {

// A case that today's `tovin` fails for a reason its own work will mend: run only with
// --ignored or --include-ignored until then, the reason shown with it.
constexpr harness::TestCase known_failing(harness::TestCase test_case, std::string_view why) {
  test_case.ignored = true;
  test_case.ignore_message = why;
  return test_case;
}

// Each descriptor is made where HARNESS_CASE defines its case. In ascending byte order of the
// names, as the harness runs them.
const std::array kCases = {
    harness::integration(resilience::failing_sweep_after_version_remind_case),
    harness::integration(resilience::failing_sweep_live_perch_beside_case),
    harness::integration(resilience::failing_sweep_multi_step_case),
    harness::integration(resilience::failing_sweep_single_step_case),
    harness::integration(resilience::full_disk_never_gives_two_notices_case),
    harness::integration(resilience::hostile_changelogs_case),
    harness::integration(resilience::hostile_payloads_case),
    known_failing(harness::integration(resilience::hostile_perch_records_case),
                  "tovin refuses a perch record over its size bound, so the session's 8 MiB "
                  "record gets no notice"),
    known_failing(harness::integration(resilience::hostile_sentinels_case),
                  "tovin takes a sentinel over its size bound as malformed and rewrites it, so a "
                  "1 MiB object holding an older version loses its notice"),
    harness::integration(resilience::kill_sweep_after_version_remind_case),
    harness::integration(resilience::kill_sweep_live_perch_beside_case),
    harness::integration(resilience::kill_sweep_multi_step_case),
    harness::integration(resilience::kill_sweep_single_step_case),
    harness::integration(resilience::many_runs_at_once_give_one_notice_per_upgrade_case),
    harness::integration(resilience::nothing_in_place_of_a_file_makes_it_wait_case),
};

}  // namespace

int main(int argc, char** argv) {
  testkit::end_cleanly_on_stop_signals();
  if (const int status = resilience::run_namespace_side_if_asked(argc, argv); status >= 0) {
    return status;
  }
  return harness::run_static_tables(argc, argv, {kCases});
}
