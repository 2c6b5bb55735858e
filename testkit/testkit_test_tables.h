// The case tables of testkit_test, one per tested file.
#ifndef TESTKIT_TESTKIT_TEST_TABLES_H_
#define TESTKIT_TESTKIT_TEST_TABLES_H_

#include <span>

#include "harness/harness.h"
#include "testkit/environment.h"

namespace testkit_test {

using testkit::ENV_LOCK;

#ifndef _WIN32
// POSIX only: these drive `sh`, signals, POSIX pipes or the pseudo-terminal.
std::span<const harness::TestCase> command_tests();
std::span<const harness::TestCase> payload_writer_tests();
std::span<const harness::TestCase> pseudo_terminal_tests();
#endif
std::span<const harness::TestCase> command_self_tests();
std::span<const harness::TestCase> json_text_tests();
std::span<const harness::TestCase> pattern_tests();
std::span<const harness::TestCase> spool_probe_tests();
std::span<const harness::TestCase> temp_dir_tests();
std::span<const harness::TestCase> text_tests();
std::span<const harness::TestCase> windows_command_line_tests();

// When this program was started as the child of a stop test, plays that child and never returns;
// otherwise returns -1.
int run_stop_child_if_asked();
// The same for the child side of the command_self cases.
int run_self_child_if_asked();

}  // namespace testkit_test

#endif  // TESTKIT_TESTKIT_TEST_TABLES_H_
