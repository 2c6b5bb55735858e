// version_changelog: holds the `tovin` program to its version-changelog behaviour.
#include <algorithm>
#include <array>

#include "harness/harness.h"
#include "tests/cases.h"

namespace cases {

harness::ProcessLock ENV_LOCK;  // NOLINT(readability-identifier-naming)

}  // namespace cases

namespace {

using harness::CaseKind;
using harness::make_case;

// In ascending byte order of the names, as the harness runs them.
constexpr std::array kCases = {
    make_case("block_reason_matches_reference_invariants",
              &cases::block_reason_matches_reference_invariants, CaseKind::kIntegration),
    make_case("echo_commune_does_not_spawn_when_version_block_fires",
              &cases::echo_commune_does_not_spawn_when_version_block_fires, CaseKind::kIntegration),
    make_case("first_install_silent_writes_sentinel", &cases::first_install_silent_writes_sentinel,
              CaseKind::kIntegration),
    make_case("malformed_sentinel_treated_as_first_install",
              &cases::malformed_sentinel_treated_as_first_install, CaseKind::kIntegration),
    make_case("multi_step_mismatch_emits_block_with_step_count",
              &cases::multi_step_mismatch_emits_block_with_step_count, CaseKind::kIntegration),
    make_case("no_perch_skips_emission", &cases::no_perch_skips_emission, CaseKind::kIntegration),
    make_case("sentinel_equal_no_emit", &cases::sentinel_equal_no_emit, CaseKind::kIntegration),
    make_case("single_step_mismatch_emits_block", &cases::single_step_mismatch_emits_block,
              CaseKind::kIntegration),
    make_case("step_count_floors_to_one_when_changelog_missing_new_entry",
              &cases::step_count_floors_to_one_when_changelog_missing_new_entry,
              CaseKind::kIntegration),
    make_case("stop_hook_active_skips_emission", &cases::stop_hook_active_skips_emission,
              CaseKind::kIntegration),
    make_case("stop_hook_produces_no_stdout_on_mismatch",
              &cases::stop_hook_produces_no_stdout_on_mismatch, CaseKind::kIntegration),
    make_case("tovin_echo_commune_guard_skips_emission",
              &cases::tovin_echo_commune_guard_skips_emission, CaseKind::kIntegration),
    make_case("tovin_message_lands_on_self_perch_spool",
              &cases::tovin_message_lands_on_self_perch_spool, CaseKind::kIntegration),
    make_case("version_remind_missing_arg_exits_nonzero",
              &cases::version_remind_missing_arg_exits_nonzero, CaseKind::kIntegration),
    make_case("version_remind_non_semver_exits_1", &cases::version_remind_non_semver_exits_1,
              CaseKind::kIntegration),
    make_case("version_remind_rollback_round_trip", &cases::version_remind_rollback_round_trip,
              CaseKind::kIntegration),
};

static_assert(kCases.size() == 16);
static_assert(std::is_sorted(kCases.begin(), kCases.end(),
                             [](const harness::TestCase& a, const harness::TestCase& b) {
                               return a.name < b.name;
                             }));

}  // namespace

int main(int argc, char** argv) {
  return harness::run_static_table(argc, argv, kCases);
}
