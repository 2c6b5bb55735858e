// The silent paths: first install, malformed sentinels and equal versions bring the sentinel up
// to date (or leave it alone) without a word on stdout and without a spool row.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "harness/harness.h"
#include "testkit/spool_probe.h"
#include "testkit/text.h"
#include "tests/case_frame.h"
#include "tests/case_messages.h"
#include "tests/cases.h"
#include "tests/support/sentinel.h"
#include "utf8/utf8.h"

namespace cases {
namespace {

using testkit::contains;

// One malformed-sentinel scenario: what lies in the sentinel, and what the checks say about it.
struct MalformedSentinel {
  std::string_view raw;
  std::string_view stdout_message;
  std::string_view count_message;
  // When set, a text the rewritten sentinel must not keep.
  std::optional<std::string_view> must_not_keep;
};

constexpr std::array<MalformedSentinel, 2> kMalformedSentinels = {{
    {R"json({"version":"$(echo pwned)"})json", messages::kMalformedSentinelStdout,
     messages::kMalformedSentinelRow, "$(echo pwned)"},
    {"not-json-at-all-just-garbage", messages::kMalformedJsonSentinelStdout,
     messages::kMalformedJsonSentinelRow, std::nullopt},
}};

}  // namespace

HARNESS_CASE(first_install_silent_writes_sentinel) {
  const CaseFrame frame{Scene{}};
  const std::filesystem::path& home = frame.home();

  const support::Output output = frame.run_hook_idle();

  const std::string stdout_text = utf8::decode_lossy(output.stdout_bytes);
  const std::string stderr_text = utf8::decode_lossy(output.stderr_bytes);
  HARNESS_CHECK_MSG(output.status.success(), messages::kExitNonZeroWithOutput,
                    harness::debug_form(output.status), stderr_text, stdout_text);
  HARNESS_CHECK_MSG(testkit::strip_white_space(stdout_text).empty(), messages::kFirstInstallStdout,
                    stdout_text, stderr_text);
  HARNESS_CHECK_EQ(testkit::version_change_count(home, kSelfPerch), 0, messages::kFirstInstallRows);
  const std::optional<std::string> sentinel = support::read_sentinel(home);
  HARNESS_CHECK_MSG(sentinel.has_value(), messages::kSentinelCreated, stderr_text, stdout_text);
  HARNESS_CHECK_MSG(contains(*sentinel, "1.10.10"), messages::kSentinelHoldsCurrent, *sentinel);
}

HARNESS_CASE(malformed_sentinel_treated_as_first_install) {
  // Each scenario in a fresh sandbox under its own hold of the lock; the first is wholly released
  // before the second starts, and a failure in it ends the case.
  for (const MalformedSentinel& scenario : kMalformedSentinels) {
    const CaseFrame frame{Scene{.sentinel = stored_raw(scenario.raw)}};
    const std::filesystem::path& home = frame.home();

    const support::Output output = frame.run_hook_idle();

    HARNESS_CHECK(output.status.success());
    const std::string stdout_text = utf8::decode_lossy(output.stdout_bytes);
    HARNESS_CHECK_MSG(testkit::strip_white_space(stdout_text).empty(),
                      fmt::runtime(scenario.stdout_message), stdout_text);
    HARNESS_CHECK_EQ(testkit::version_change_count(home, kSelfPerch), 0,
                     fmt::runtime(scenario.count_message));
    const std::optional<std::string> sentinel = support::read_sentinel(home);
    HARNESS_CHECK_MSG(sentinel.has_value(), messages::kSentinelRewritten);
    HARNESS_CHECK_MSG(contains(*sentinel, "1.10.10"), messages::kSentinelSilentlyRewritten,
                      *sentinel);
    if (scenario.must_not_keep.has_value()) {
      HARNESS_CHECK_MSG(!contains(*sentinel, *scenario.must_not_keep), messages::kGarbageRetained,
                        *sentinel);
    }
  }
}

HARNESS_CASE(sentinel_equal_no_emit) {
  const CaseFrame frame{Scene{.sentinel = stored_version(kRunningVersion)}};
  const std::filesystem::path& home = frame.home();
  const std::string before = harness::value_of(support::read_sentinel(home));

  const support::Output output = frame.run_hook_idle();

  HARNESS_CHECK(output.status.success());
  const std::string stdout_text = utf8::decode_lossy(output.stdout_bytes);
  HARNESS_CHECK_MSG(testkit::strip_white_space(stdout_text).empty(), messages::kMatchStdout,
                    stdout_text);
  HARNESS_CHECK_EQ(testkit::version_change_count(home, kSelfPerch), 0, messages::kMatchRow);
  const std::string after = harness::value_of(support::read_sentinel(home));
  HARNESS_CHECK_EQ(before, after, messages::kSentinelUnchanged);
}

}  // namespace cases
