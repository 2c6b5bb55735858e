// The case tables of version_changelog_support_test, one per tested file.
#ifndef TESTS_SUPPORT_SUPPORT_TEST_TABLES_H_
#define TESTS_SUPPORT_SUPPORT_TEST_TABLES_H_

#include <span>

#include "harness/harness.h"
#include "testkit/environment.h"

namespace support_test {

using testkit::ENV_LOCK;

std::span<const harness::TestCase> env_guard_tests();
std::span<const harness::TestCase> fixtures_tests();
std::span<const harness::TestCase> registry_tests();  // tests/registry_test.cc
std::span<const harness::TestCase> sandbox_tests();
#ifndef _WIN32
// POSIX only: directory symlinks (a privilege on Windows), replay scripts in sh, and stand-in
// `tovin` programs written as shell scripts.
std::span<const harness::TestCase> perch_sweep_tests();
std::span<const harness::TestCase> replay_script_tests();
std::span<const harness::TestCase> tovin_command_tests();
#endif
std::span<const harness::TestCase> tovin_locate_tests();

}  // namespace support_test

#endif  // TESTS_SUPPORT_SUPPORT_TEST_TABLES_H_
