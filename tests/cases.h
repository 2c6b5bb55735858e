// The sixteen cases of version_changelog and the lock that keeps them from overlapping.
#ifndef TESTS_CASES_H_
#define TESTS_CASES_H_

#include <string_view>

#include "harness/test_case.h"
#include "testkit/environment.h"

namespace cases {

// Every case changes this process's environment and starts children that inherit it, so each
// holds this lock from its first statement to its last release.
using testkit::ENV_LOCK;

inline constexpr std::string_view kRunningVersion = "1.10.10";
inline constexpr std::string_view kSelfPerch = "test-tovin";

// Mismatch emission (cases_mismatch_emission.cc).
HARNESS_DECLARE_CASE(single_step_mismatch_emits_block);
HARNESS_DECLARE_CASE(multi_step_mismatch_emits_block_with_step_count);
HARNESS_DECLARE_CASE(step_count_floors_to_one_when_changelog_missing_new_entry);
HARNESS_DECLARE_CASE(tovin_message_lands_on_self_perch_spool);
HARNESS_DECLARE_CASE(stop_hook_produces_no_stdout_on_mismatch);

// Silent paths (cases_silent_paths.cc).
HARNESS_DECLARE_CASE(first_install_silent_writes_sentinel);
HARNESS_DECLARE_CASE(malformed_sentinel_treated_as_first_install);
HARNESS_DECLARE_CASE(sentinel_equal_no_emit);

// Guards and short-circuits (cases_guards.cc).
HARNESS_DECLARE_CASE(stop_hook_active_skips_emission);
HARNESS_DECLARE_CASE(tovin_echo_commune_guard_skips_emission);
HARNESS_DECLARE_CASE(no_perch_skips_emission);
HARNESS_DECLARE_CASE(echo_commune_does_not_spawn_when_version_block_fires);

// The block against its invariants and the reference copy (cases_block_reference.cc).
HARNESS_DECLARE_CASE(block_reason_matches_reference_invariants);

// version-remind (cases_version_remind.cc).
HARNESS_DECLARE_CASE(version_remind_rollback_round_trip);
HARNESS_DECLARE_CASE(version_remind_missing_arg_exits_nonzero);
HARNESS_DECLARE_CASE(version_remind_non_semver_exits_1);

}  // namespace cases

#endif  // TESTS_CASES_H_
