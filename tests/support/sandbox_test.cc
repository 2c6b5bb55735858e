/*
 * Checks how sandbox directories are named, placed and removed, first in this process and then by
 * running the suite built beside this test as a child. The child runs are set up to fail, through
 * a missing or failing `tovin` or an unusable TMPDIR, so the exit status, the printed summary and
 * the directories left behind can be compared with what a failure must give. The cases that need
 * private files make their own sandbox as a workspace and point the child at it through
 * environment variables. Each case takes ENV_LOCK before it makes a sandbox.
 */
#include "tests/support/sandbox.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include "harness/harness.h"
#include "testkit/command.h"
#include "testkit/files.h"
#include "testkit/system.h"
#include "testkit/temp_dir.h"
#include "testkit/text.h"
#include "tests/support/case_count.h"
#include "tests/support/support_test_tables.h"
#include "tests/support/tovin_command.h"
#include "tests/support/tovin_locate.h"

namespace support_test {
namespace sandbox_test {
namespace {

namespace fs = std::filesystem;

// The suite built beside this test.
fs::path suite_path() {
  // Takes the directory of this executable as it is, without the step up from "deps" that
  // build_bin_dir makes: from /b/deps/x the result is /b/deps/version_changelog plus the
  // platform's suffix.
  return support::current_locate_inputs().own_executable.parent_path() /
         ("version_changelog" + std::string(testkit::sys::kExecutableSuffix));
}

// Runs the suite as `command` sets it up, holds it to a run whose every case failed (the failed
// suite's exit status and a summary with no case passed) and gives back what it printed.
std::string run_failing_everywhere(const testkit::Command& command) {
  // A child that ran and exited with a failure still counts as ok here; the status is judged
  // separately below.
  testkit::Result<testkit::Output> run = command.run();
  HARNESS_CHECK(run.ok());
  const testkit::Output& output = run.value();
  HARNESS_CHECK_EQ(output.status.code(), 101, "exit status of a failed suite");
  // The exit status alone would also fit a run in which some cases passed, so the summary is held
  // to the full case count as well.
  const std::string all_failed = fmt::format("0 passed; {} failed", support::kCaseCount);
  HARNESS_CHECK_MSG(testkit::contains(output.stdout_bytes, all_failed), "summary: {}",
                    output.stdout_bytes);
  return output.stdout_bytes;
}

HARNESS_CASE_SCOPE(sandbox);

HARNESS_CASE(removed_with_its_content_also_when_unwinding) {
  auto lock = ENV_LOCK.acquire();
  // Declared outside the try block so the path can still be examined once the sandbox object is
  // gone.
  fs::path kept;
  try {
    const support::Sandbox sandbox;
    kept = sandbox.path();
    HARNESS_CHECK(fs::is_directory(kept));
    HARNESS_CHECK(kept.filename().string().starts_with(support::kSandboxPrefix));
    // Nested content makes the check stronger: removing the directory as if it were empty would
    // not be enough.
    fs::create_directories(kept / "tovinery" / "p");
    testkit::write_file_for_case(kept / "tovinery" / "p" / "spool.db", "x");
    // Leaves the block while the sandbox is alive, so its destructor runs during unwinding, before
    // the handler is entered.
    throw std::runtime_error("the case failed");
  } catch (const std::runtime_error&) {
  }
  // Had the sandbox's constructor thrown a runtime_error, the handler above would have swallowed
  // it and left this path empty.
  HARNESS_CHECK(!kept.empty());
  HARNESS_CHECK_MSG(!testkit::exists_followed(kept), "sandbox left behind at {}", kept.string());
}

HARNESS_CASE(two_sandboxes_are_distinct) {
  auto lock = ENV_LOCK.acquire();
  const support::Sandbox a;
  const support::Sandbox b;
  // Both sandboxes are alive at this point, so a name freed by one and reused by the other cannot
  // hide a clash.
  HARNESS_CHECK(a.path() != b.path());
  HARNESS_CHECK(a.path().parent_path() == testkit::temp_root());
}

#ifndef _WIN32
// The whole suite, run against a stand-in `tovin` that records each home it is given and then
// fails: every case fails, every sandbox was made in the private TMPDIR, and none is left there.
HARNESS_CASE(failing_suite_run_leaves_no_sandbox_in_tmpdir) {
  auto lock = ENV_LOCK.acquire();
  const support::Sandbox workspace;
  const fs::path tmpdir = workspace.path() / "tmp";
  fs::create_directory(tmpdir);
  const fs::path homes_log = workspace.path() / "homes.log";
  const fs::path stand_in = workspace.path() / "tovin";
  // The script appends with `>>` because several children may run at once under four test threads;
  // each start adds one line, and exit status 3 then makes the run a failure.
  testkit::write_file_for_case(
      stand_in, "#!/bin/sh\nprintf '%s\\n' \"$XAV_HOME\" >> \"$HOMES_LOG\"\nexit 3\n");
  // The script has to be executable to be started; for a published path locate_tovin itself asks
  // only for a regular file.
  fs::permissions(stand_in, fs::perms::owner_all);

  const fs::path suite = suite_path();
  HARNESS_CHECK_MSG(fs::exists(suite), "version_changelog is not built beside this test: {}",
                    suite.string());
  // The runner variable is removed because its words would otherwise be put in front of the
  // script's path by runner_argv.
  run_failing_everywhere(
      testkit::Command({testkit::sys::path_to_utf8(suite), "--test-threads", "4"})
          .set_env("TMPDIR", tmpdir.string())
          .set_env("HOMES_LOG", homes_log.string())
          .set_env(support::kTovinVariable, stand_in.string())
          .remove_env(support::kRunnerVariable));

  std::istringstream homes(testkit::value_of(testkit::read_file(homes_log)));
  int recorded = 0;
  for (std::string home; std::getline(homes, home);) {
    ++recorded;
    HARNESS_CHECK_MSG(fs::path(home).parent_path() == tmpdir, "sandbox outside TMPDIR: {}", home);
  }
  // The malformed-sentinel case stops after its first scenario.
  HARNESS_CHECK_EQ(recorded, support::kCaseCount, "one child per case");
  HARNESS_CHECK_MSG(fs::is_empty(tmpdir), "left in TMPDIR: {}",
                    fs::directory_iterator(tmpdir)->path().string());
}
#endif

HARNESS_CASE(missing_tovin_fails_every_case_before_any_child) {
  auto lock = ENV_LOCK.acquire();
  const support::Sandbox workspace;
  // The path does not exist, so locate_tovin returns an operating-system error, not one of kind
  // kNotLocated, and tovin_command puts kTovinNotBuilt before it. An inherited runner does no
  // harm, since the error is returned before the runner is looked at.
  const std::string out = run_failing_everywhere(
      testkit::Command({testkit::sys::path_to_utf8(suite_path())})
          .set_env("TMPDIR", testkit::sys::path_to_utf8(workspace.path()))
          .set_env(support::kTovinVariable,
                   testkit::sys::path_to_utf8(workspace.path() / "no-such-tovin")));
  std::size_t messages = 0;
  // Each search resumes one character after the last match, which steps past that match and ends
  // with npos when no further message follows.
  for (std::size_t at = out.find(support::kTovinNotBuilt); at != std::string::npos;
       at = out.find(support::kTovinNotBuilt, at + 1)) {
    ++messages;
  }
  HARNESS_CHECK_EQ(messages, static_cast<std::size_t>(support::kCaseCount),
                   "one locate failure per case");
  // TMPDIR is the workspace itself here, so any sandbox the child left would show up in it.
  HARNESS_CHECK(fs::is_empty(workspace.path()));
}

#ifdef _WIN32
constexpr int kMissingParent = 3;  // ERROR_PATH_NOT_FOUND
#else
constexpr int kMissingParent = ENOENT;
#endif

// A sandbox that cannot be made (TMPDIR names no directory) fails every case at the case's own
// first statement, with a location like any failed check.
HARNESS_CASE(sandbox_errors_name_the_case_statement) {
  auto lock = ENV_LOCK.acquire();
  const support::Sandbox workspace;
  // Runs one named case only. Variables starting with "HARNESS_" are dropped so that settings
  // given to this run do not reach the child.
  testkit::Result<testkit::Output> run =
      testkit::Command({testkit::sys::path_to_utf8(suite_path()), "--exact",
                        "version_remind_rollback_round_trip"})
          .set_env("TMPDIR", testkit::sys::path_to_utf8(workspace.path() / "missing"))
          .remove_env_prefixed("HARNESS_")
          .run();
  HARNESS_CHECK(run.ok());
  const std::string& out = run.value().stdout_bytes;
  HARNESS_CHECK_EQ(run.value().status.code(), 101, "exit status");
  // The path is matched only up to "version_changelog-", because the rest of the directory's name
  // is not fixed by this test. The reason is compared through error_text, so it follows the
  // platform's own wording.
  HARNESS_CHECK_MSG(
      testkit::contains(out, "failed at tests/cases_version_remind.cc:") &&
          testkit::contains(out, "create temporary directory " +
                                     testkit::sys::path_to_utf8(workspace.path() / "missing" /
                                                                "version_changelog-")) &&
          testkit::contains(out, ": " + testkit::sys::error_text(kMissingParent)),
      "the failure must name the case's statement and the reason:\n{}", out);
}

// HARNESS_CASE(x) defines x_case, which is what the table lists. The `#ifndef` must match the one
// around the case's definition, or the name would be undeclared on Windows.
constexpr std::array kTests = {
    removed_with_its_content_also_when_unwinding_case,
    two_sandboxes_are_distinct_case,
    harness::integration(sandbox_errors_name_the_case_statement_case),
    harness::integration(missing_tovin_fails_every_case_before_any_child_case),
#ifndef _WIN32
    // Its stand-in `tovin` is a shell script.
    harness::integration(failing_suite_run_leaves_no_sandbox_in_tmpdir_case),
#endif
};

}  // namespace
}  // namespace sandbox_test

std::span<const harness::TestCase> sandbox_tests() {
  return sandbox_test::kTests;
}

}  // namespace support_test
