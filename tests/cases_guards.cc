// Guards and short-circuits: with an older version stored, stop_hook_active, the echo-commune
// guard and a missing perch must each keep hook-idle silent and the sentinel untouched; after an
// emission hook-idle must return before starting the echo-commune step.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "harness/harness.h"
#include "testkit/files.h"
#include "testkit/spool_probe.h"
#include "testkit/text.h"
#include "tests/case_frame.h"
#include "tests/case_messages.h"
#include "tests/cases.h"
#include "tests/support/perch_fixture.h"
#include "tests/support/perch_sweep.h"
#include "tests/support/sentinel.h"
#include "tests/support/tovin_command.h"
#include "utf8/utf8.h"

namespace cases {
namespace {

using testkit::contains;

// The live-perch case uses this name both to lay out its perch and to find the spool afterwards,
// so the two cannot drift apart. The companion's name is the same text with "-psyche" added.
constexpr std::string_view kLivePerch = "test-live";
constexpr std::string_view kMarker = ".more-done";

}  // namespace

// The same scene run without a payload argument must emit a block in
// single_step_mismatch_emits_block. The payload is thus the only difference, and silence here can
// be put down to it.
HARNESS_CASE(stop_hook_active_skips_emission) {
  const CaseFrame frame{Scene{.sentinel = stored_version("1.10.9")}};
  const std::filesystem::path& home = frame.home();
  // Has to be read before the run. The comparison at the end is on the whole text, so a rewrite
  // that keeps 1.10.9 but changes the layout still fails.
  const std::string before = harness::value_of(support::read_sentinel(home));

  const support::Output output = frame.run_hook_idle(support::kStopHookActivePayload);

  HARNESS_CHECK(output.status.success());
  const std::string stdout_text = utf8::decode_lossy(output.stdout_bytes);
  HARNESS_CHECK_MSG(testkit::strip_white_space(stdout_text).empty(),
                    messages::kStopHookActiveStdout, stdout_text);
  // Empty stdout alone would prove little, because the block travels through the spool and a
  // normal emission prints nothing either. The row count is what shows that no notice was given.
  HARNESS_CHECK_EQ(testkit::version_change_count(home, kSelfPerch), 0,
                   messages::kStopHookActiveRow);
  const std::string after = harness::value_of(support::read_sentinel(home));
  HARNESS_CHECK_EQ(before, after, messages::kSentinelUnchanged);
}

// Stores the same old version as the stop-hook case, but silence must now come from the child's
// environment and not from the payload.
HARNESS_CASE(tovin_echo_commune_guard_skips_emission) {
  const CaseFrame frame{Scene{.sentinel = stored_version("1.10.9")}};
  const std::filesystem::path& home = frame.home();
  const std::string before = harness::value_of(support::read_sentinel(home));

  // Set on the child only, overriding hook_idle_command's removal.
  const support::Output output =
      frame.run_hook_idle(support::kSessionPayload, {{"TOVIN_ECHO_COMMUNE", "1"}});

  HARNESS_CHECK(output.status.success());
  const std::string stdout_text = utf8::decode_lossy(output.stdout_bytes);
  HARNESS_CHECK_MSG(testkit::strip_white_space(stdout_text).empty(), messages::kGuardStdout,
                    stdout_text);
  HARNESS_CHECK_EQ(testkit::version_change_count(home, kSelfPerch), 0, messages::kGuardRow);
  const std::string after = harness::value_of(support::read_sentinel(home));
  // A guarded run must not use up the pending notice. Had it moved the sentinel to 1.10.10, the
  // next run would see equal versions and stay silent, as sentinel_equal_no_emit demands, and the
  // upgrade would never be announced.
  HARNESS_CHECK_EQ(before, after, messages::kSentinelUnchangedByGuard);
}

// With no perch laid there is nowhere to deliver the block, so the old version has to stay stored
// for a later run that has one.
HARNESS_CASE(no_perch_skips_emission) {
  const CaseFrame frame{Scene{.perches = no_perches(), .sentinel = stored_version("1.10.9")}};
  const std::filesystem::path& home = frame.home();
  const std::string before = harness::value_of(support::read_sentinel(home));

  const support::Output output = frame.run_hook_idle(support::kEmptyPayload);

  HARNESS_CHECK(output.status.success());
  const std::string stdout_text = utf8::decode_lossy(output.stdout_bytes);
  HARNESS_CHECK_MSG(testkit::strip_white_space(stdout_text).empty(), messages::kNoPerchStdout,
                    stdout_text);
  // The CLI may leave perch directories behind; none may hold a version-change row.
  for (const std::filesystem::path& dir : support::swept_perch_dirs(home)) {
    // Counting rows for kSelfPerch alone would miss a block sent to some other perch as a
    // fallback. If the sweep finds no directories the loop checks nothing, which is a valid pass.
    HARNESS_CHECK_EQ(testkit::version_change_count(home, support::perch_name_of(dir)), 0,
                     messages::kNoPerchRow, testkit::display_path(dir));
  }
  const std::string after = harness::value_of(support::read_sentinel(home));
  HARNESS_CHECK_EQ(before, after, messages::kSentinelUnchangedWithoutPerch);
}

HARNESS_CASE(echo_commune_does_not_spawn_when_version_block_fires) {
  const CaseFrame frame{
      Scene{.perches = live_perch(kLivePerch), .sentinel = stored_version("1.10.9")}};
  const std::filesystem::path& home = frame.home();

  const support::Output output = frame.run_hook_idle(support::kLiveSessionPayload);

  HARNESS_CHECK_MSG(output.status.success(), messages::kExitNonZero,
                    harness::debug_form(output.status));
  const std::string stdout_text = utf8::decode_lossy(output.stdout_bytes);
  HARNESS_CHECK_MSG(testkit::strip_white_space(stdout_text).empty(), messages::kStopHookStdout,
                    stdout_text);
  // Reads the live perch's spool, not that of kSelfPerch as the other cases do, because this scene
  // lays its perch under kLivePerch.
  const std::optional<std::string> body = testkit::latest_version_change_body(home, kLivePerch);
  HARNESS_CHECK_MSG(body.has_value(), messages::kExpectedMessageInSpool);
  // The emission has to be proved before the marker checks mean anything: a missing marker shows
  // that the step was skipped after an emission only if there was one.
  HARNESS_CHECK_MSG(contains(*body, "<xav-version-changelog>"), messages::kGotBody, *body);
  // Checked by itself first, so a marker left by the companion gets the message naming the cause.
  const std::filesystem::path companion_marker =
      support::perch_dir(home, std::string(kLivePerch) + "-psyche") / kMarker;
  HARNESS_CHECK_MSG(!testkit::exists_followed(companion_marker), messages::kMarkerInCompanion,
                    testkit::display_path(companion_marker));
  for (const std::filesystem::path& dir : support::swept_perch_dirs(home)) {
    const std::filesystem::path marker = dir / kMarker;
    HARNESS_CHECK_MSG(!testkit::exists_followed(marker), messages::kMarkerInPerch,
                      testkit::display_path(marker));
  }
  const std::optional<std::string> sentinel = support::read_sentinel(home);
  HARNESS_CHECK_MSG(sentinel.has_value(), messages::kSentinelExists);
  // Unlike in the guard cases, the sentinel must have moved on here. A stale "1.10.9" does not
  // contain "1.10.10", so an untouched file cannot pass.
  HARNESS_CHECK_MSG(contains(*sentinel, "1.10.10"), messages::kSentinelRewrittenOnMismatchPath,
                    *sentinel);
}

}  // namespace cases
