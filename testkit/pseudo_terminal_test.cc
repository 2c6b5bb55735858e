/*
 * Runs real children against pseudo-terminals and checks the two ways a read can finish without an
 * error. In the first half a short-lived shell reports what its standard output is and exits,
 * which ends the read. In the second a sleeping child keeps the terminal open past the read's
 * limit and is then ended by its own deadline.
 */
#include "testkit/pseudo_terminal.h"

#include <signal.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "harness/harness.h"
#include "testkit/command.h"
#include "testkit/testkit_test_tables.h"

namespace testkit_test {
namespace pseudo_terminal_test {
namespace {

using namespace std::chrono_literals;

HARNESS_CASE_SCOPE(pseudo_terminal);

// A child writing to the terminal side sees a terminal; the reader gets its bytes once the child
// ends, and gives up at its limit while a writer still holds the terminal.
HARNESS_CASE(reads_what_reached_the_terminal_within_a_limit) {
  auto lock = ENV_LOCK.acquire();
  testkit::PseudoTerminal terminal = testkit::value_of(testkit::PseudoTerminal::open());
  testkit::RunningChild child = testkit::value_of(
      testkit::Command({"sh", "-c", "if [ -t 1 ]; then echo terminal; else echo other; fi"})
          .stdout_to_file(terminal.terminal_path())
          .deadline(60s)
          .start());
  const testkit::TerminalText text = testkit::value_of(terminal.read_until_closed(60s));
  HARNESS_CHECK(!text.timed_out);
  HARNESS_CHECK_EQ(text.bytes, std::string("terminal\r\n"), "what reached the terminal");
  HARNESS_CHECK(testkit::value_of(child.wait()).status.success());

  testkit::PseudoTerminal held = testkit::value_of(testkit::PseudoTerminal::open());
  testkit::RunningChild holder = testkit::value_of(testkit::Command({"sleep", "600"})
                                                       .stdout_to_file(held.terminal_path())
                                                       .deadline(200ms)
                                                       .start());
  // The 100 ms limit is shorter than the holder's 200 ms deadline, so that the read gives up while
  // sleep still has the terminal open.
  HARNESS_CHECK(testkit::value_of(held.read_until_closed(100ms)).timed_out);
  HARNESS_CHECK_EQ(testkit::value_of(holder.wait()).status.signal(), std::optional<int>(SIGKILL),
                   "the holder ended at its deadline");
}

// pseudo_terminal_tests gives out only the cases listed here, so a new case needs an entry too.
constexpr std::array kTests = {
    reads_what_reached_the_terminal_within_a_limit_case,
};

}  // namespace
}  // namespace pseudo_terminal_test

std::span<const harness::TestCase> pseudo_terminal_tests() {
  return pseudo_terminal_test::kTests;
}

}  // namespace testkit_test
