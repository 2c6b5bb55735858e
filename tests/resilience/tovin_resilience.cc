// tovin_resilience: holds any `tovin` build to exactly one notice per upgrade, never blocking and
// never failing its host, under kills, failing calls, obstacles, a full disk, crowds and hostile
// inputs. It knows only what every build shares: the environment, the payload, the sentinel, the
// perch records, CHANGELOG.md, the spool's messages rows, standard output and the exit status.
#include <array>

#include "harness/harness.h"
#include "testkit/stop_signals.h"
#include "tests/cases.h"
#include "tests/resilience/resilience_cases.h"

namespace {

// Each descriptor is made where HARNESS_CASE defines its case. In ascending byte order of the
// names, as the harness runs them.
const std::array kCases = {
    harness::integration(resilience::failing_sweep_after_version_remind_case),
    harness::integration(resilience::failing_sweep_live_perch_beside_case),
    harness::integration(resilience::failing_sweep_multi_step_case),
    harness::integration(resilience::failing_sweep_single_step_case),
    harness::integration(resilience::full_disk_never_gives_two_notices_case),
    harness::integration(resilience::generated_changelog_dates_case),
    harness::integration(resilience::generated_sentinels_case),
    harness::integration(resilience::hostile_changelogs_case),
    harness::integration(resilience::hostile_payloads_case),
    harness::integration(resilience::hostile_perch_records_case),
    harness::integration(resilience::hostile_sentinels_case),
    harness::integration(resilience::kill_sweep_after_version_remind_case),
    harness::integration(resilience::kill_sweep_live_perch_beside_case),
    harness::integration(resilience::kill_sweep_multi_step_case),
    harness::integration(resilience::kill_sweep_single_step_case),
    harness::integration(resilience::many_runs_at_once_give_one_notice_per_upgrade_case),
    harness::integration(resilience::nothing_in_place_of_a_file_makes_it_wait_case),
    harness::integration(resilience::peak_memory_is_tovins_own_case),
    harness::integration(resilience::power_cut_after_version_remind_case),
    harness::integration(resilience::power_cut_live_perch_beside_case),
    harness::integration(resilience::power_cut_multi_step_case),
    harness::integration(resilience::power_cut_single_step_case),
    harness::integration(resilience::power_cut_spool_in_wal_mode_case),
    harness::integration(resilience::power_cut_version_remind_case),
};

}  // namespace

int main(int argc, char** argv) {
  testkit::end_cleanly_on_stop_signals();
  if (const int status = resilience::run_namespace_side_if_asked(argc, argv); status >= 0) {
    return status;
  }
  return harness::run_static_tables(argc, argv, {kCases});
}
