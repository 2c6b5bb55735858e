#include "tests/faults/stop_test.h"

#include <fmt/format.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "testkit/command.h"
#include "testkit/files.h"
#include "testkit/own_executable.h"
#include "testkit/process_end.h"
#include "tests/faults/fault.h"
#include "tests/support/sandbox.h"
#include "tests/support/tovin_locate.h"

namespace faults {
namespace stop_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The processes the stand-in recorded (itself, and any grandchild), once `wanted` of them are
// there.
std::vector<pid_t> recorded_pids(const fs::path& record, std::size_t wanted) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (true) {
    std::vector<pid_t> pids;
    // A record that cannot be read yet counts as empty text, so the loop polls again instead of
    // failing.
    const std::string text = testkit::read_file(record).value_or(std::string());
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      if (end == std::string::npos) {
        break;  // a line still being written
      }
      const std::string line = text.substr(at, end - at);
      // The pid follows the first space: for "x 4312", space is 1 and substr(2) gives 4312.
      // Without a space, npos + 1 wraps to 0 and the whole line is parsed.
      const std::size_t space = line.find(' ');
      pids.push_back(static_cast<pid_t>(std::stol(line.substr(space + 1))));
      at = end + 1;
    }
    if (pids.size() >= wanted) {
      return pids;
    }
    HARNESS_CHECK_MSG(std::chrono::steady_clock::now() < give_up,
                      "the stand-in recorded {} of {} processes within a minute", pids.size(),
                      wanted);
    std::this_thread::sleep_for(10ms);
  }
}

HARNESS_CASE_SCOPE(stop);

HARNESS_CASE(stopped_run_leaves_no_sandbox_and_no_stand_in) {
  struct Row {
    Fault fault;
    int signal_number;
    std::size_t processes;  // the stand-in, and its grandchild where it leaves one
  };
  const Row rows[] = {
      {Fault::kHangs, SIGTERM, 1},
      {Fault::kGrandchildHoldsStdout, SIGTERM, 2},
      {Fault::kHangs, SIGINT, 1},
      {Fault::kGrandchildHoldsStdout, SIGHUP, 2},
  };
  for (const Row& row : rows) {
    const std::string label =
        fmt::format("{} under SIG{}", fault_name(row.fault), sigabbrev_np(row.signal_number));
    // Made anew for each row, so pids recorded by an earlier row cannot satisfy the wait. The
    // record sits beside tmp, not in it, and so never counts as a leftover.
    const support::Sandbox workspace;
    const fs::path tmpdir = workspace.path() / "tmp";
    fs::create_directory(tmpdir);
    const fs::path record = workspace.path() / "runs";
    testkit::Result<testkit::RunningChild> started =
        testkit::Command({testkit::sibling_executable("version_changelog").string(), "--exact",
                          "single_step_mismatch_emits_block"})
            .set_env("TMPDIR", tmpdir.string())
            .set_env(support::kTovinVariable, testkit::sibling_executable("faulty_tovin").string())
            .remove_env(support::kRunnerVariable)
            .set_env(kFaultVariable, std::string(fault_name(row.fault)))
            .set_env(kRunRecordVariable, record.string())
            .deadline(120s)
            .start();
    HARNESS_CHECK_MSG(started.ok(), "{}: cannot start version_changelog", label);
    testkit::RunningChild& program = started.value();
    const std::vector<pid_t> stand_ins = recorded_pids(record, row.processes);
    // Without this check, the empty listing expected after the stop would prove nothing.
    HARNESS_CHECK_MSG(!testkit::list_dir(tmpdir).empty(), "{}: no sandbox while tovin runs", label);

    ::kill(program.pid(), row.signal_number);
    testkit::Result<testkit::Output> waited = program.wait();
    HARNESS_CHECK(waited.ok());
    const testkit::Output& output = waited.value();
    // Checked before the status, so a run that met its deadline is reported as one that did not
    // stop.
    HARNESS_CHECK_MSG(!output.timed_out, "{}: version_changelog did not stop", label);
    // An ordinary exit fails here, even one that cleaned up first.
    HARNESS_CHECK_EQ(output.status.signal(), std::optional<int>(row.signal_number),
                     "{}: version_changelog must end by the signal; stderr: {}", label,
                     output.stderr_bytes);
    const std::vector<std::string> left = testkit::list_dir(tmpdir);
    HARNESS_CHECK_MSG(left.empty(), "{}: left in TMPDIR: {}", label, fmt::join(left, ", "));
    // The directory must be empty at once, but these processes get up to a minute to end.
    for (const pid_t pid : stand_ins) {
      HARNESS_CHECK_MSG(testkit::ends_within(pid, 60s), "{}: process {} of the stand-in still runs",
                        label, pid);
    }
  }
}

constexpr harness::TestCase kCases[] = {
    harness::integration(stopped_run_leaves_no_sandbox_and_no_stand_in_case),
};

}  // namespace
}  // namespace stop_test

std::span<const harness::TestCase> stop_cases() {
  return stop_test::kCases;
}

}  // namespace faults
