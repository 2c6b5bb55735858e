// The sixteen cases of version_changelog and the lock that keeps them from overlapping.
#ifndef TESTS_CASES_H_
#define TESTS_CASES_H_

#include <string_view>

#include "harness/process_lock.h"

namespace cases {

// Every case changes this process's environment and starts children that inherit it, so each
// holds this lock from its first statement to its last release.
extern harness::ProcessLock ENV_LOCK;  // NOLINT(readability-identifier-naming)

inline constexpr std::string_view kRunningVersion = "1.10.10";
inline constexpr std::string_view kSelfPerch = "test-tovin";

// Mismatch emission (cases_mismatch_emission.cc).
void single_step_mismatch_emits_block();
void multi_step_mismatch_emits_block_with_step_count();
void step_count_floors_to_one_when_changelog_missing_new_entry();
void tovin_message_lands_on_self_perch_spool();
void stop_hook_produces_no_stdout_on_mismatch();

// Silent paths (cases_silent_paths.cc).
void first_install_silent_writes_sentinel();
void malformed_sentinel_treated_as_first_install();
void sentinel_equal_no_emit();

// Guards and short-circuits (cases_guards.cc).
void stop_hook_active_skips_emission();
void tovin_echo_commune_guard_skips_emission();
void no_perch_skips_emission();
void echo_commune_does_not_spawn_when_version_block_fires();

// The block against its invariants and the reference copy (cases_block_reference.cc).
void block_reason_matches_reference_invariants();

// version-remind (cases_version_remind.cc).
void version_remind_rollback_round_trip();
void version_remind_missing_arg_exits_nonzero();
void version_remind_non_semver_exits_1();

}  // namespace cases

#endif  // TESTS_CASES_H_
