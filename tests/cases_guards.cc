// Guards and short-circuits: with an older version stored, stop_hook_active, the echo-commune
// guard and a missing perch must each keep hook-idle silent and the sentinel untouched; after an
// emission hook-idle must return before starting the echo-commune step.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "harness/harness.h"
#include "tests/case_frame.h"
#include "tests/cases.h"
#include "tests/support/file_io.h"
#include "tests/support/output_text.h"
#include "tests/support/perch_fixture.h"
#include "tests/support/perch_sweep.h"
#include "tests/support/sentinel.h"
#include "tests/support/spool_probe.h"

namespace cases {
namespace {

using support::contains;

constexpr std::string_view kLivePerch = "test-live";
constexpr std::string_view kMarker = ".more-done";

}  // namespace

HARNESS_CASE(stop_hook_active_skips_emission) {
  const CaseFrame frame{Scene{.sentinel = stored_version("1.10.9")}};
  const std::filesystem::path& home = frame.home();
  const std::string before = harness::value_of(support::read_sentinel(home));

  const support::Output output = frame.run_hook_idle(support::kStopHookActivePayload);

  HARNESS_CHECK(output.status.success());
  const std::string stdout_text = support::decode_lossy(output.stdout_bytes);
  HARNESS_CHECK_MSG(support::strip_white_space(stdout_text).empty(),
                    "stop_hook_active must produce no stdout; got: {}", stdout_text);
  HARNESS_CHECK_EQ(support::version_change_count(home, kSelfPerch), 0,
                   "stop_hook_active must short-circuit before spool enqueue (Pitfall 4)");
  const std::string after = harness::value_of(support::read_sentinel(home));
  HARNESS_CHECK_EQ(before, after, "sentinel must be unchanged");
}

HARNESS_CASE(tovin_echo_commune_guard_skips_emission) {
  const CaseFrame frame{Scene{.sentinel = stored_version("1.10.9")}};
  const std::filesystem::path& home = frame.home();
  const std::string before = harness::value_of(support::read_sentinel(home));

  // Set on the child only, overriding hook_idle_command's removal.
  const support::Output output =
      frame.run_hook_idle(support::kSessionPayload, {{"TOVIN_ECHO_COMMUNE", "1"}});

  HARNESS_CHECK(output.status.success());
  const std::string stdout_text = support::decode_lossy(output.stdout_bytes);
  HARNESS_CHECK_MSG(support::strip_white_space(stdout_text).empty(),
                    "guard must produce no stdout; got: {}", stdout_text);
  HARNESS_CHECK_EQ(support::version_change_count(home, kSelfPerch), 0,
                   "guard must skip spool enqueue");
  const std::string after = harness::value_of(support::read_sentinel(home));
  HARNESS_CHECK_EQ(
      before, after,
      "guard runs BEFORE mismatch check + sentinel write \u2014 sentinel must be unchanged");
}

HARNESS_CASE(no_perch_skips_emission) {
  const CaseFrame frame{Scene{.perches = no_perches(), .sentinel = stored_version("1.10.9")}};
  const std::filesystem::path& home = frame.home();
  const std::string before = harness::value_of(support::read_sentinel(home));

  const support::Output output = frame.run_hook_idle(support::kEmptyPayload);

  HARNESS_CHECK(output.status.success());
  const std::string stdout_text = support::decode_lossy(output.stdout_bytes);
  HARNESS_CHECK_MSG(support::strip_white_space(stdout_text).empty(),
                    "no-perch must produce no stdout; got: {}", stdout_text);
  // The CLI may leave perch directories behind; none may hold a version-change row.
  for (const std::filesystem::path& dir : support::swept_perch_dirs(home)) {
    HARNESS_CHECK_EQ(support::version_change_count(home, support::perch_name_of(dir)), 0,
                     "no-perch case must not create any version-change spool row (found one at {})",
                     support::display_path(dir));
  }
  const std::string after = harness::value_of(support::read_sentinel(home));
  HARNESS_CHECK_EQ(before, after, "sentinel must be unchanged when perch absent");
}

HARNESS_CASE(echo_commune_does_not_spawn_when_version_block_fires) {
  const CaseFrame frame{
      Scene{.perches = live_perch(kLivePerch), .sentinel = stored_version("1.10.9")}};
  const std::filesystem::path& home = frame.home();

  const support::Output output = frame.run_hook_idle(support::kLiveSessionPayload);

  HARNESS_CHECK_MSG(output.status.success(), "exit non-zero: {}",
                    harness::debug_form(output.status));
  const std::string stdout_text = support::decode_lossy(output.stdout_bytes);
  HARNESS_CHECK_MSG(support::strip_white_space(stdout_text).empty(),
                    "Stop hook must produce no stdout (hotfix-260517-6om); got: {}", stdout_text);
  const std::optional<std::string> body = support::latest_version_change_body(home, kLivePerch);
  HARNESS_CHECK_MSG(body.has_value(),
                    "expected version-change message in spool (mismatch present + perch resolved "
                    "+ sentinel mismatched)");
  HARNESS_CHECK_MSG(contains(*body, "<xav-version-changelog>"), "got: {}", *body);
  // Checked by itself first, so a marker left by the companion gets the message naming the cause.
  const std::filesystem::path companion_marker =
      support::perch_dir(home, std::string(kLivePerch) + "-psyche") / kMarker;
  HARNESS_CHECK_MSG(!support::exists_followed(companion_marker),
                    ".more-done was created at {} \u2014 version-block emission should have "
                    "early-returned BEFORE spawn_echo_commune_if_live (REVIEW-FIX #2 broken)",
                    support::display_path(companion_marker));
  for (const std::filesystem::path& dir : support::swept_perch_dirs(home)) {
    const std::filesystem::path marker = dir / kMarker;
    HARNESS_CHECK_MSG(!support::exists_followed(marker),
                      ".more-done found at {} \u2014 early-return on Emitted is broken",
                      support::display_path(marker));
  }
  const std::optional<std::string> sentinel = support::read_sentinel(home);
  HARNESS_CHECK_MSG(sentinel.has_value(), "sentinel must exist");
  HARNESS_CHECK_MSG(contains(*sentinel, "1.10.10"),
                    "sentinel must be rewritten to NEW version on the mismatch path; got: {}",
                    *sentinel);
}

}  // namespace cases
