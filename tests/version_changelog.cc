// version_changelog: holds the `tovin` program to its version-changelog behaviour.
#include <array>
#include <tuple>

#include "harness/harness.h"
#include "testkit/stop_signals.h"
#include "tests/cases.h"
#include "tests/support/case_count.h"

namespace {

// Each descriptor is made where HARNESS_CASE defines its case, and names that place.
// In ascending byte order of the names, as the harness runs them.
const std::array kCases = {
    harness::integration(cases::block_reason_matches_reference_invariants_case),
    harness::integration(cases::echo_commune_does_not_spawn_when_version_block_fires_case),
    harness::integration(cases::first_install_silent_writes_sentinel_case),
    harness::integration(cases::malformed_sentinel_treated_as_first_install_case),
    harness::integration(cases::multi_step_mismatch_emits_block_with_step_count_case),
    harness::integration(cases::no_perch_skips_emission_case),
    harness::integration(cases::sentinel_equal_no_emit_case),
    harness::integration(cases::single_step_mismatch_emits_block_case),
    harness::integration(cases::step_count_floors_to_one_when_changelog_missing_new_entry_case),
    harness::integration(cases::stop_hook_active_skips_emission_case),
    harness::integration(cases::stop_hook_produces_no_stdout_on_mismatch_case),
    harness::integration(cases::tovin_echo_commune_guard_skips_emission_case),
    harness::integration(cases::tovin_message_lands_on_self_perch_spool_case),
    harness::integration(cases::version_remind_missing_arg_exits_nonzero_case),
    harness::integration(cases::version_remind_non_semver_exits_1_case),
    harness::integration(cases::version_remind_rollback_round_trip_case),
};

static_assert(std::tuple_size_v<decltype(kCases)> == support::kCaseCount);

}  // namespace

int main(int argc, char** argv) {
  // A stopped run ends its `tovin` children and removes its sandboxes before it goes.
  testkit::end_cleanly_on_stop_signals();
  return harness::run_static_tables(argc, argv, {kCases});
}
