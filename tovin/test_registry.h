// The case tables of tovin's unit tests, one per module.
#ifndef TOVIN_TEST_REGISTRY_H_
#define TOVIN_TEST_REGISTRY_H_

#include <span>

#include "harness/test_case.h"

namespace tovin::testing {

// Each function returns a view, not a copy, so the table behind it must outlive the call;
// table_sample_cases keeps its own in a static constexpr array. A new module needs its declaration
// here and its call in main's list, or this program does not run its cases.
std::span<const harness::TestCase> atomic_file_cases();
std::span<const harness::TestCase> changelog_cases();
std::span<const harness::TestCase> env_cases();
std::span<const harness::TestCase> environment_cases();
std::span<const harness::TestCase> home_lock_cases();
std::span<const harness::TestCase> hook_idle_cases();
std::span<const harness::TestCase> hook_payload_cases();
std::span<const harness::TestCase> json_object_cases();
std::span<const harness::TestCase> perch_cases();
std::span<const harness::TestCase> semver_cases();
std::span<const harness::TestCase> sentinel_cases();
std::span<const harness::TestCase> spool_cases();
std::span<const harness::TestCase> table_sample_cases();
std::span<const harness::TestCase> notice_block_cases();

}  // namespace tovin::testing

#endif  // TOVIN_TEST_REGISTRY_H_
