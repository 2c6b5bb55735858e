#include "tests/faults/kept_sandbox_test.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "testkit/command.h"
#include "testkit/files.h"
#include "testkit/own_executable.h"
#include "testkit/spool_probe.h"
#include "tests/faults/fault.h"
#include "tests/support/keep_sandbox.h"
#include "tests/support/sandbox.h"
#include "tests/support/sentinel.h"
#include "tests/support/tovin_locate.h"

namespace faults {
namespace kept_sandbox_test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFailingCase = "single_step_mismatch_emits_block";
constexpr std::string_view kPerch = "test-tovin";

// version_changelog with sandboxes in `tmpdir`, the keep policy `keep` (none: unset) and `tovin`
// committing `fault` (none: the real tovin).
testkit::Command suite(const fs::path& tmpdir, std::optional<std::string> keep,
                       std::optional<Fault> fault) {
  testkit::Command command({testkit::sibling_executable("version_changelog").string()});
  command.set_env("TMPDIR", tmpdir.string())
      .remove_env(support::kRunnerVariable)
      .remove_env_prefixed("HARNESS_");
  if (keep.has_value()) {
    command.set_env(support::kKeepSandboxVariable, *keep);
  } else {
    command.remove_env(support::kKeepSandboxVariable);
  }
  if (fault.has_value()) {
    command.set_env(support::kTovinVariable, testkit::sibling_executable("faulty_tovin").string())
        .set_env(kFaultVariable, std::string(fault_name(*fault)));
  } else {
    command.set_env(support::kTovinVariable, testkit::sibling_executable("tovin").string());
  }
  return command;
}

testkit::Output run(const testkit::Command& command) {
  testkit::Result<testkit::Output> output = command.run();
  HARNESS_CHECK_MSG(output.ok(), "cannot run {}", command.argv().front());
  return output.value();
}

fs::path fresh_directory(const fs::path& path) {
  fs::create_directory(path);
  return path;
}

// The groups of `pattern`'s first match in `text`; fails the case with `what` when there is none.
std::smatch must_find(const std::string& text, const std::regex& pattern, std::string_view what) {
  std::smatch match;
  HARNESS_CHECK_MSG(std::regex_search(text, match, pattern), "{} in:\n{}", what, text);
  return match;
}

// The report without what differs between two runs of the same thing: durations and thread ids.
std::string without_run_details(const std::string& report) {
  static const std::regex kDetails(R"(finished in [0-9.]+s|\(\d+\) failed at)");
  return std::regex_replace(report, kDetails, "#");
}

HARNESS_CASE_SCOPE(kept_sandbox);

HARNESS_CASE(failing_case_keeps_its_sandbox_and_a_replay_of_its_run) {
  const support::Sandbox workspace;
  const fs::path tmpdir = fresh_directory(workspace.path() / "tmp");
  const testkit::Output output = run(
      suite(tmpdir, "failed", Fault::kStdoutVisible).arg("--exact").arg(std::string(kFailingCase)));
  HARNESS_CHECK_EQ(output.status.code(), 101, "the case must fail; stdout: {}",
                   output.stdout_bytes);

  static const std::regex kKeptLine(R"(sandbox kept: (\S+) \(replays: (\S+)/replay-N\.sh\)\n)");
  const std::smatch kept = must_find(output.stdout_bytes, kKeptLine, "no kept sandbox named");
  const fs::path sandbox = kept[1].str();
  const fs::path replays = kept[2].str();
  const std::size_t report_end = output.stdout_bytes.find("HARNESS_BACKTRACE=1\n");
  HARNESS_CHECK_MSG(
      report_end != std::string::npos && report_end < static_cast<std::size_t>(kept.position(0)),
      "the kept line must end the case's output:\n{}", output.stdout_bytes);
  const std::vector<std::string> left_in_tmpdir = testkit::list_dir(tmpdir);
  HARNESS_CHECK_MSG(left_in_tmpdir == (std::vector<std::string>{sandbox.filename().string(),
                                                                replays.filename().string()}),
                    "only the failing case's sandbox and its replays may be left: {}",
                    fmt::join(left_in_tmpdir, ", "));
  const std::optional<std::string> sentinel = support::read_sentinel(sandbox);
  HARNESS_CHECK_EQ(sentinel, std::optional<std::string>(R"({"version":"1.10.10"})"),
                   "the sentinel as the case left it");
  HARNESS_CHECK_EQ(testkit::version_change_count(sandbox, kPerch), 1,
                   "the spool as the case left it");

  // Replayed from a shell with the case's inherited environment (here: the fault).
  const fs::path replay_tmp = fresh_directory(workspace.path() / "replay-tmp");
  const testkit::Output replayed =
      run(testkit::Command({"sh", (replays / "replay-1.sh").string()})
              .set_env("TMPDIR", replay_tmp.string())
              .set_env(kFaultVariable, std::string(fault_name(Fault::kStdoutVisible))));
  HARNESS_CHECK_MSG(replayed.status.success(), "the failing run exited 0; the replay: {}",
                    harness::debug_form(replayed.status));
  HARNESS_CHECK_MSG(
      !replayed.stdout_bytes.empty() &&
          output.stdout_bytes.find("got: " + replayed.stdout_bytes + "\n") != std::string::npos,
      "the replay printed {:?}, not what the case saw:\n{}", replayed.stdout_bytes,
      output.stdout_bytes);
  static const std::regex kLeftLine(R"(replay: the run left its sandbox in (\S+)\n$)");
  const std::smatch left = must_find(replayed.stderr_bytes, kLeftLine,
                                     "the replay must name its directory last on stderr");
  const fs::path result = left[1].str();
  HARNESS_CHECK_EQ(result.parent_path().string(), replay_tmp.string(),
                   "the replay works in a fresh directory");
  HARNESS_CHECK_EQ(support::read_sentinel(result), sentinel, "the replay's sentinel");
  HARNESS_CHECK_EQ(testkit::version_change_count(result, kPerch), 1, "the replay's spool rows");
  HARNESS_CHECK_EQ(testkit::latest_version_change_body(result, kPerch),
                   testkit::latest_version_change_body(sandbox, kPerch), "the replay's block");
}

HARNESS_CASE(passing_cases_and_the_default_keep_nothing) {
  const support::Sandbox workspace;
  const fs::path tmpdir = fresh_directory(workspace.path() / "tmp");
  const testkit::Output passing = run(suite(tmpdir, "failed", std::nullopt));
  HARNESS_CHECK_EQ(passing.status.code(), 0, "all sixteen pass: {}", passing.stdout_bytes);
  HARNESS_CHECK_MSG(testkit::list_dir(tmpdir).empty(), "passing cases keep nothing: {}",
                    fmt::join(testkit::list_dir(tmpdir), ", "));

  const testkit::Output unset = run(suite(tmpdir, std::nullopt, Fault::kStdoutVisible)
                                        .arg("--exact")
                                        .arg(std::string(kFailingCase)));
  const testkit::Output never = run(
      suite(tmpdir, "never", Fault::kStdoutVisible).arg("--exact").arg(std::string(kFailingCase)));
  HARNESS_CHECK_EQ(unset.status.code(), 101, "the case must fail");
  HARNESS_CHECK_MSG(unset.stdout_bytes.find("sandbox kept") == std::string::npos,
                    "the default keeps nothing:\n{}", unset.stdout_bytes);
  HARNESS_CHECK_EQ(without_run_details(never.stdout_bytes), without_run_details(unset.stdout_bytes),
                   "\"never\" is the default");
  HARNESS_CHECK_MSG(testkit::list_dir(tmpdir).empty(), "the default keeps nothing: {}",
                    fmt::join(testkit::list_dir(tmpdir), ", "));
}

HARNESS_CASE(an_unknown_policy_fails_every_case) {
  const support::Sandbox workspace;
  const fs::path tmpdir = fresh_directory(workspace.path() / "tmp");
  const testkit::Output output = run(suite(tmpdir, "sometimes", std::nullopt));
  HARNESS_CHECK_EQ(output.status.code(), 101, "exit status");
  HARNESS_CHECK_MSG(
      output.stdout_bytes.find("0 passed; 16 failed") != std::string::npos &&
          output.stdout_bytes.find("VERSION_CHANGELOG_KEEP_SANDBOX must be never, "
                                   "failed or always (was sometimes)") != std::string::npos,
      "report:\n{}", output.stdout_bytes);
}

constexpr harness::TestCase kCases[] = {
    harness::integration(failing_case_keeps_its_sandbox_and_a_replay_of_its_run_case),
    harness::integration(passing_cases_and_the_default_keep_nothing_case),
    harness::integration(an_unknown_policy_fails_every_case_case),
};

}  // namespace
}  // namespace kept_sandbox_test

std::span<const harness::TestCase> kept_sandbox_cases() {
  return kept_sandbox_test::kCases;
}

}  // namespace faults
