// The silent paths: first install, malformed sentinels and equal versions bring the sentinel up
// to date (or leave it alone) without a word on stdout and without a spool row.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "harness/harness.h"
#include "tests/case_frame.h"
#include "tests/cases.h"
#include "tests/support/output_text.h"
#include "tests/support/sentinel.h"
#include "tests/support/spool_probe.h"

namespace cases {
namespace {

using support::contains;

// One malformed-sentinel scenario: what lies in the sentinel, and what the checks say about it.
struct MalformedSentinel {
  std::string_view raw;
  std::string_view stdout_message;
  std::string_view count_message;
  // When set, a text the rewritten sentinel must not keep.
  std::optional<std::string_view> must_not_keep;
};

constexpr std::array<MalformedSentinel, 2> kMalformedSentinels = {{
    {R"json({"version":"$(echo pwned)"})json",
     "malformed sentinel must NOT trigger stdout (hotfix-260517-6om); got: {}",
     "malformed sentinel must not enqueue a version-change row", "$(echo pwned)"},
    {"not-json-at-all-just-garbage",
     "malformed JSON sentinel must NOT trigger stdout (hotfix-260517-6om); got: {}",
     "malformed JSON sentinel must not enqueue a version-change row", std::nullopt},
}};

}  // namespace

HARNESS_CASE(first_install_silent_writes_sentinel) {
  const CaseFrame frame{Scene{}};
  const std::filesystem::path& home = frame.home();

  const support::Output output = frame.run_hook_idle();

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

HARNESS_CASE(malformed_sentinel_treated_as_first_install) {
  // Each scenario in a fresh sandbox under its own hold of the lock; the first is wholly released
  // before the second starts, and a failure in it ends the case.
  for (const MalformedSentinel& scenario : kMalformedSentinels) {
    const CaseFrame frame{Scene{.sentinel = stored_raw(scenario.raw)}};
    const std::filesystem::path& home = frame.home();

    const support::Output output = frame.run_hook_idle();

    HARNESS_CHECK(output.status.success());
    const std::string stdout_text = support::decode_lossy(output.stdout_bytes);
    HARNESS_CHECK_MSG(support::strip_white_space(stdout_text).empty(),
                      fmt::runtime(scenario.stdout_message), stdout_text);
    HARNESS_CHECK_EQ(support::version_change_count(home, kSelfPerch), 0,
                     fmt::runtime(scenario.count_message));
    const std::optional<std::string> sentinel = support::read_sentinel(home);
    HARNESS_CHECK_MSG(sentinel.has_value(), "sentinel must be rewritten");
    HARNESS_CHECK_MSG(contains(*sentinel, "1.10.10"),
                      "sentinel must be silently rewritten to current version; got: {}", *sentinel);
    if (scenario.must_not_keep.has_value()) {
      HARNESS_CHECK_MSG(!contains(*sentinel, *scenario.must_not_keep),
                        "rewritten sentinel must not retain garbage; got: {}", *sentinel);
    }
  }
}

HARNESS_CASE(sentinel_equal_no_emit) {
  const CaseFrame frame{Scene{.sentinel = stored_version(kRunningVersion)}};
  const std::filesystem::path& home = frame.home();
  const std::string before = harness::value_of(support::read_sentinel(home));

  const support::Output output = frame.run_hook_idle();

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
