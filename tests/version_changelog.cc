// version_changelog: holds the `tovin` program to its version-changelog behaviour.
#include <array>
#include <tuple>

#include "harness/harness.h"
#include "testkit/stop_signals.h"
#include "tests/cases.h"

namespace cases {

harness::ProcessLock ENV_LOCK;  // NOLINT(readability-identifier-naming)

}  // namespace cases

namespace {

// Each descriptor names the case's own file and line, taken where HARNESS_CASE defines it.
#define INTEGRATION_CASE(name) \
  harness::make_case(#name, &cases::name, cases::name##_source, harness::CaseKind::kIntegration)

// In ascending byte order of the names, as the harness runs them.
const std::array kCases = {
    INTEGRATION_CASE(block_reason_matches_reference_invariants),
    INTEGRATION_CASE(echo_commune_does_not_spawn_when_version_block_fires),
    INTEGRATION_CASE(first_install_silent_writes_sentinel),
    INTEGRATION_CASE(malformed_sentinel_treated_as_first_install),
    INTEGRATION_CASE(multi_step_mismatch_emits_block_with_step_count),
    INTEGRATION_CASE(no_perch_skips_emission),
    INTEGRATION_CASE(sentinel_equal_no_emit),
    INTEGRATION_CASE(single_step_mismatch_emits_block),
    INTEGRATION_CASE(step_count_floors_to_one_when_changelog_missing_new_entry),
    INTEGRATION_CASE(stop_hook_active_skips_emission),
    INTEGRATION_CASE(stop_hook_produces_no_stdout_on_mismatch),
    INTEGRATION_CASE(tovin_echo_commune_guard_skips_emission),
    INTEGRATION_CASE(tovin_message_lands_on_self_perch_spool),
    INTEGRATION_CASE(version_remind_missing_arg_exits_nonzero),
    INTEGRATION_CASE(version_remind_non_semver_exits_1),
    INTEGRATION_CASE(version_remind_rollback_round_trip),
};

#undef INTEGRATION_CASE

static_assert(std::tuple_size_v<decltype(kCases)> == 16);

}  // namespace

int main(int argc, char** argv) {
  // A stopped run ends its `tovin` children and removes its sandboxes before it goes.
  testkit::end_cleanly_on_stop_signals();
  return harness::run_static_tables(argc, argv, {kCases});
}
