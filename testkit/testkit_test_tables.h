// The case tables of testkit_test, one per tested file.
#ifndef TESTKIT_TESTKIT_TEST_TABLES_H_
#define TESTKIT_TESTKIT_TEST_TABLES_H_

#include <span>

#include "harness/harness.h"
#include "testkit/environment.h"

namespace testkit_test {

using testkit::ENV_LOCK;

std::span<const harness::TestCase> command_tests();
std::span<const harness::TestCase> payload_writer_tests();
std::span<const harness::TestCase> pseudo_terminal_tests();
std::span<const harness::TestCase> spool_probe_tests();
std::span<const harness::TestCase> temp_dir_tests();
std::span<const harness::TestCase> text_tests();
std::span<const harness::TestCase> windows_command_line_tests();

// When this program was started as the child of a stop test, plays that child and never returns;
// otherwise returns -1.
int run_stop_child_if_asked();

}  // namespace testkit_test

#endif  // TESTKIT_TESTKIT_TEST_TABLES_H_
