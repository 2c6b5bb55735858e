// The silent paths: first install, malformed sentinels and equal versions bring the sentinel up
// to date (or leave it alone) without a word on stdout and without a spool row.
#include <filesystem>
#include <optional>
#include <string>

#include "harness/harness.h"
#include "tests/case_frame.h"
#include "tests/cases.h"
#include "tests/support/changelog_fixture.h"
#include "tests/support/output_text.h"
#include "tests/support/perch_fixture.h"
#include "tests/support/sentinel.h"
#include "tests/support/spool_probe.h"
#include "tests/support/tovin_command.h"

namespace cases {
namespace {

using support::contains;

support::Output run_hook_idle(const std::filesystem::path& home) {
  return support::run_or_fail(support::hook_idle_command(home, kRunningVersion)
                                  .payload(std::string(support::kSessionPayload)),
                              support::kHookIdleLabel);
}

}  // namespace

void first_install_silent_writes_sentinel() {
  const CaseFrame frame{std::string(kRunningVersion)};
  const std::filesystem::path& home = frame.home();
  support::make_perch(home, kSelfPerch);
  support::write_changelog(home);

  const support::Output output = run_hook_idle(home);

  const std::string stdout_text = support::decode_lossy(output.stdout_bytes);
  const std::string stderr_text = support::decode_lossy(output.stderr_bytes);
  HARNESS_CHECK_MSG(output.status.success(), "exit non-zero: {} stderr={} stdout={}",
                    harness::debug_form(output.status), stderr_text, stdout_text);
  HARNESS_CHECK_MSG(
      support::strip_white_space(stdout_text).empty(),
      "first-install must produce empty stdout (hotfix-260517-6om); got stdout: {} stderr: {}",
      stdout_text, stderr_text);
  HARNESS_CHECK_EQ(support::version_change_count(home, kSelfPerch), 0,
                   "first-install must not enqueue version-change rows");
  const std::optional<std::string> sentinel = support::read_sentinel(home);
  HARNESS_CHECK_MSG(sentinel.has_value(),
                    "sentinel must be created; perch dir exists? stderr={} stdout={}", stderr_text,
                    stdout_text);
  HARNESS_CHECK_MSG(contains(*sentinel, "1.10.10"),
                    "sentinel must contain current version; got: {}", *sentinel);
}

void malformed_sentinel_treated_as_first_install() {
  // Two scenarios, each in a fresh sandbox under its own hold of the lock; the first is wholly
  // released before the second starts, and a failure in it ends the case.
  {
    const CaseFrame frame{std::string(kRunningVersion)};
    const std::filesystem::path& home = frame.home();
    support::make_perch(home, kSelfPerch);
    support::write_changelog(home);
    support::write_sentinel_raw(home, R"json({"version":"$(echo pwned)"})json");

    const support::Output output = run_hook_idle(home);

    HARNESS_CHECK(output.status.success());
    const std::string stdout_text = support::decode_lossy(output.stdout_bytes);
    HARNESS_CHECK_MSG(support::strip_white_space(stdout_text).empty(),
                      "malformed sentinel must NOT trigger stdout (hotfix-260517-6om); got: {}",
                      stdout_text);
    HARNESS_CHECK_EQ(support::version_change_count(home, kSelfPerch), 0,
                     "malformed sentinel must not enqueue a version-change row");
    const std::optional<std::string> sentinel = support::read_sentinel(home);
    HARNESS_CHECK_MSG(sentinel.has_value(), "sentinel must be rewritten");
    HARNESS_CHECK_MSG(contains(*sentinel, "1.10.10"),
                      "sentinel must be silently rewritten to current version; got: {}", *sentinel);
    HARNESS_CHECK_MSG(!contains(*sentinel, "$(echo pwned)"),
                      "rewritten sentinel must not retain garbage; got: {}", *sentinel);
  }
  {
    const CaseFrame frame{std::string(kRunningVersion)};
    const std::filesystem::path& home = frame.home();
    support::make_perch(home, kSelfPerch);
    support::write_changelog(home);
    support::write_sentinel_raw(home, "not-json-at-all-just-garbage");

    const support::Output output = run_hook_idle(home);

    HARNESS_CHECK(output.status.success());
    const std::string stdout_text = support::decode_lossy(output.stdout_bytes);
    HARNESS_CHECK_MSG(
        support::strip_white_space(stdout_text).empty(),
        "malformed JSON sentinel must NOT trigger stdout (hotfix-260517-6om); got: {}",
        stdout_text);
    HARNESS_CHECK_EQ(support::version_change_count(home, kSelfPerch), 0,
                     "malformed JSON sentinel must not enqueue a version-change row");
    const std::optional<std::string> sentinel = support::read_sentinel(home);
    HARNESS_CHECK_MSG(sentinel.has_value(), "sentinel must be rewritten");
    HARNESS_CHECK_MSG(contains(*sentinel, "1.10.10"),
                      "sentinel must be silently rewritten to current version; got: {}", *sentinel);
  }
}

void sentinel_equal_no_emit() {
  const CaseFrame frame{std::string(kRunningVersion)};
  const std::filesystem::path& home = frame.home();
  support::make_perch(home, kSelfPerch);
  support::write_changelog(home);
  support::write_sentinel(home, kRunningVersion);
  const std::string before = harness::value_of(support::read_sentinel(home));

  const support::Output output = run_hook_idle(home);

  HARNESS_CHECK(output.status.success());
  const std::string stdout_text = support::decode_lossy(output.stdout_bytes);
  HARNESS_CHECK_MSG(support::strip_white_space(stdout_text).empty(),
                    "match must produce no stdout (hotfix-260517-6om); got: {}", stdout_text);
  HARNESS_CHECK_EQ(support::version_change_count(home, kSelfPerch), 0,
                   "match must not enqueue a version-change row");
  const std::string after = harness::value_of(support::read_sentinel(home));
  HARNESS_CHECK_EQ(before, after, "sentinel must be unchanged");
}

}  // namespace cases
