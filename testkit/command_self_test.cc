// Command on every platform, with this test program itself as the child (no shell needed, so
// the same cases run on Windows): payload and output streams, the environment, exit codes, a
// deadline, and a grandchild that must not outlive the run.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "harness/harness.h"
#include "testkit/command.h"
#include "testkit/own_executable.h"
#include "testkit/process_end.h"
#include "testkit/system.h"
#include "testkit/testkit_test_tables.h"
#include "testkit/text.h"

namespace testkit_test {
namespace command_self_test {
namespace {

using namespace std::chrono_literals;
using testkit::Command;
using testkit::Output;

constexpr const char* kModeVariable = "TESTKIT_TEST_SELF_CHILD";

Command self(std::string_view mode) {
  return Command({testkit::sys::path_to_utf8(testkit::own_executable())})
      .set_env(kModeVariable, std::string(mode));
}

Output run_ok(const Command& command) {
  testkit::Result<Output> output = command.run();
  HARNESS_CHECK_MSG(output.ok(), "run failed: {}",
                    harness::debug_form(output.ok() ? testkit::Error{} : output.error()));
  return output.value();
}

// The child's side. Binary streams, so Windows hands bytes through unchanged.
int play(std::string_view mode) {
  testkit::sys::use_binary_standard_streams();
  if (mode == "echo") {  // stdin to stdout, its length to stderr, exit 5
    const std::string bytes((std::istreambuf_iterator<char>(std::cin)), {});
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fprintf(stderr, "%zu", bytes.size());
    return 5;
  }
  if (mode == "env") {  // the value of TESTKIT_TEST_PROBE, or "(unset)"
    const std::optional<std::string> value = testkit::sys::get_env("TESTKIT_TEST_PROBE");
    std::fputs(value.value_or("(unset)").c_str(), stdout);
    return 0;
  }
  if (mode == "grandchild") {  // starts a sleeping copy of itself, prints its id, then sleeps
    testkit::Result<testkit::RunningChild> sleeper = self("sleep").detached().start();
    if (!sleeper.ok()) {
      return 9;
    }
    std::printf("%lu\n", static_cast<unsigned long>(sleeper.value().pid()));
    std::fflush(stdout);
  }
  if (mode == "starter") {  // starts a sleeping copy of itself in a group of its own, then sleeps
    testkit::Result<testkit::RunningChild> sleeper = self("sleep").start();
    if (!sleeper.ok()) {
      return 9;
    }
    std::printf("%lu\n", static_cast<unsigned long>(sleeper.value().pid()));
    std::fflush(stdout);
    std::this_thread::sleep_for(600s);
    return 8;
  }
  std::this_thread::sleep_for(600s);  // "sleep", and the grandchild's parent
  return 8;
}

HARNESS_CASE_SCOPE(command_self);

HARNESS_CASE(payload_streams_and_exit_code_pass_through) {
  const std::array<std::string, 3> payloads = {"",
                                               "a\r\nb\x1a"
                                               "c\n",
                                               std::string(300000, 'x') + '\0' + "tail"};
  for (const std::string& payload : payloads) {
    const Output output = run_ok(self("echo").payload(payload));
    HARNESS_CHECK_EQ(output.stdout_bytes.size(), payload.size(), "stdout size");
    HARNESS_CHECK(output.stdout_bytes == payload);
    HARNESS_CHECK_EQ(output.stderr_bytes, std::to_string(payload.size()), "stderr");
    HARNESS_CHECK(!output.status.signal().has_value());
    HARNESS_CHECK_EQ(output.status.code(), 5, "exit code");
    HARNESS_CHECK(!output.timed_out);
  }
}

HARNESS_CASE(environment_changes_reach_the_child) {
  auto lock = ENV_LOCK.acquire();
  const std::string text = "two words \xC3\xA9t\xC3\xA9 \"q\" back\\slash";
  HARNESS_CHECK_EQ(run_ok(self("env").set_env("TESTKIT_TEST_PROBE", text)).stdout_bytes, text,
                   "set");
  HARNESS_CHECK(testkit::sys::set_env("TESTKIT_TEST_PROBE", "inherited").ok());
  const Output inherited = run_ok(self("env"));
  const Output removed = run_ok(self("env").remove_env("TESTKIT_TEST_PROBE"));
  HARNESS_CHECK(testkit::sys::unset_env("TESTKIT_TEST_PROBE").ok());
  HARNESS_CHECK_EQ(inherited.stdout_bytes, "inherited", "inherited");
  HARNESS_CHECK_EQ(removed.stdout_bytes, "(unset)", "removed");
}

// Past the deadline the child and what it started are gone, and the run says it timed out.
HARNESS_CASE(deadline_ends_the_child_and_what_it_started) {
  const auto started = std::chrono::steady_clock::now();
  const Output output = run_ok(self("grandchild").deadline(2s));
  HARNESS_CHECK(output.timed_out);
  HARNESS_CHECK(std::chrono::steady_clock::now() - started < 60s);
  const std::optional<long long> grandchild =
      testkit::whole_number<long long>(testkit::strip_white_space(output.stdout_bytes));
  HARNESS_CHECK_MSG(grandchild.has_value(), "no grandchild id in {:?}", output.stdout_bytes);
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    ended = testkit::sys::has_ended(static_cast<testkit::sys::ProcessId>(*grandchild));
    std::this_thread::sleep_for(20ms);
  }
  HARNESS_CHECK_MSG(ended, "grandchild {} outlived the run", *grandchild);
}

// A child lives in a group of its own, which a kill of its starter's group does not reach: it
// must still die with the starter, however the starter ends (here by SIGKILL at the deadline).
HARNESS_CASE(child_dies_with_the_program_that_started_it) {
  const Output output = run_ok(self("starter").deadline(3s));
  HARNESS_CHECK(output.timed_out);
  const std::optional<long long> sleeper =
      testkit::whole_number<long long>(testkit::strip_white_space(output.stdout_bytes));
  HARNESS_CHECK_MSG(sleeper.has_value(), "no child id in {:?}", output.stdout_bytes);
  HARNESS_CHECK_MSG(testkit::ends_within(static_cast<testkit::sys::ProcessId>(*sleeper), 5s),
                    "child {} outlived the program that started it", *sleeper);
}

HARNESS_CASE(missing_program_is_an_error_value) {
  const testkit::Result<Output> output =
      Command(
          {testkit::sys::path_to_utf8(testkit::own_executable().parent_path() / "no-such-program")})
          .run();
  HARNESS_CHECK(!output.ok());
}

constexpr std::array kTests = {
    payload_streams_and_exit_code_pass_through_case,
    environment_changes_reach_the_child_case,
    deadline_ends_the_child_and_what_it_started_case,
    child_dies_with_the_program_that_started_it_case,
    missing_program_is_an_error_value_case,
};

}  // namespace
}  // namespace command_self_test

int run_self_child_if_asked() {
  const std::optional<std::string> mode = testkit::sys::get_env(command_self_test::kModeVariable);
  return mode.has_value() ? command_self_test::play(*mode) : -1;
}

std::span<const harness::TestCase> command_self_tests() {
  return command_self_test::kTests;
}

}  // namespace testkit_test
