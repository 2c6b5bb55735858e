// The cases of tovin_resilience: any `tovin` build held to exactly one notice per upgrade under
// kills, failing calls, obstacles, a full disk, crowds and hostile inputs.
#ifndef TESTS_RESILIENCE_RESILIENCE_CASES_H_
#define TESTS_RESILIENCE_RESILIENCE_CASES_H_

#include "harness/test_case.h"

namespace resilience {

// A kill, then a failure, at every system call of an emission run, one case per upgrade scene
// (cases_kill_sweep.cc).
HARNESS_DECLARE_CASE(kill_sweep_single_step);
HARNESS_DECLARE_CASE(kill_sweep_multi_step);
HARNESS_DECLARE_CASE(kill_sweep_after_version_remind);
HARNESS_DECLARE_CASE(kill_sweep_live_perch_beside);
HARNESS_DECLARE_CASE(failing_sweep_single_step);
HARNESS_DECLARE_CASE(failing_sweep_multi_step);
HARNESS_DECLARE_CASE(failing_sweep_after_version_remind);
HARNESS_DECLARE_CASE(failing_sweep_live_perch_beside);

// A power cut at each point of one run, every state a file system may keep (cases_power_cut.cc).
HARNESS_DECLARE_CASE(power_cut_single_step);
HARNESS_DECLARE_CASE(power_cut_multi_step);
HARNESS_DECLARE_CASE(power_cut_after_version_remind);
HARNESS_DECLARE_CASE(power_cut_live_perch_beside);
HARNESS_DECLARE_CASE(power_cut_spool_in_wal_mode);
HARNESS_DECLARE_CASE(power_cut_version_remind);

// A FIFO, a directory or /dev/zero in place of each path it reads (cases_obstacles.cc).
HARNESS_DECLARE_CASE(nothing_in_place_of_a_file_makes_it_wait);

// The home, then the perches, on a full file system (cases_full_disk.cc).
HARNESS_DECLARE_CASE(full_disk_never_gives_two_notices);

// 64 runs at once after one upgrade, alone and around a version-remind (cases_many_at_once.cc).
HARNESS_DECLARE_CASE(many_runs_at_once_give_one_notice_per_upgrade);

// Hostile payloads, sentinels, perch records and changelogs, a table each
// (cases_hostile_inputs.cc).
HARNESS_DECLARE_CASE(hostile_payloads);
HARNESS_DECLARE_CASE(hostile_sentinels);
HARNESS_DECLARE_CASE(hostile_perch_records);
HARNESS_DECLARE_CASE(hostile_changelogs);
// Hostile inputs generated over their alphabet (cases_generated_inputs.cc).
HARNESS_DECLARE_CASE(generated_sentinels);
HARNESS_DECLARE_CASE(generated_changelog_dates);

// The peak memory measured is `tovin`'s alone, whatever the test program's size
// (cases_peak_memory.cc).
HARNESS_DECLARE_CASE(peak_memory_is_tovins_own);

// The full-disk case's side inside a user and mount namespace; -1 when not started as that side.
int run_namespace_side_if_asked(int argc, char** argv);

}  // namespace resilience

#endif  // TESTS_RESILIENCE_RESILIENCE_CASES_H_
