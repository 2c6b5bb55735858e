// The upgrade path: the stored version is older than the running one, so hook-idle must put the
// version-change block into the self perch's spool, print nothing and rewrite the sentinel.
#include <filesystem>
#include <optional>
#include <string>

#include "harness/harness.h"
#include "testkit/files.h"
#include "testkit/spool_probe.h"
#include "testkit/text.h"
#include "tests/case_frame.h"
#include "tests/case_messages.h"
#include "tests/cases.h"
#include "tests/support/changelog_fixture.h"
#include "tests/support/sentinel.h"
#include "tests/support/tovin_command.h"
#include "utf8/utf8.h"

namespace cases {
namespace {

using testkit::contains;

}  // namespace

// Only the sentinel is set, so the scene's defaults supply the running version, the perch and the
// changelog. From 1.10.9 to 1.10.10 is a single step, hence the expected count of 1.
HARNESS_CASE(single_step_mismatch_emits_block) {
  const CaseFrame frame{Scene{.sentinel = stored_version("1.10.9")}};
  const std::filesystem::path& home = frame.home();

  const support::Output output = frame.run_hook_idle();

  HARNESS_CHECK_MSG(output.status.success(), messages::kExitNonZero,
                    harness::debug_form(output.status));
  const std::string stdout_text = utf8::decode_lossy(output.stdout_bytes);
  // An emission is silent on stdout too, since the block goes to the spool. White space is
  // stripped first, so a lone newline is tolerated.
  HARNESS_CHECK_MSG(testkit::strip_white_space(stdout_text).empty(),
                    messages::kStdoutAfterSpoolTransport, stdout_text);
  const std::optional<std::string> body = testkit::latest_version_change_body(home, kSelfPerch);
  // Must come before the pieces are looked for: the code below dereferences body and relies on a
  // failed check ending the case.
  HARNESS_CHECK_MSG(body.has_value(), messages::kMessageNotInSpool);
  // Each piece is searched for by itself, so neither their order nor the text between them is
  // pinned. The closing tags matter: "<step_count>1</step_count>" cannot match a count of 10 or
  // 11.
  for (const char* piece : {"<xav-version-changelog>", "<old>1.10.9</old>", "<new>1.10.10</new>",
                            "<step_count>1</step_count>"}) {
    HARNESS_CHECK_MSG(contains(*body, piece), messages::kGotBody, *body);
  }
  const std::optional<std::string> sentinel = support::read_sentinel(home);
  HARNESS_CHECK_MSG(sentinel.has_value(), messages::kSentinelStillExists);
  HARNESS_CHECK_MSG(contains(*sentinel, "1.10.10"), messages::kSentinelRewrittenToNew, *sentinel);
}

// Versions 1.10.6, 1.10.7, 1.10.8, 1.10.9 and 1.10.10 lie after the stored 1.10.5, which makes
// five steps. Counting the stored version as well would give 6 and fail.
HARNESS_CASE(multi_step_mismatch_emits_block_with_step_count) {
  const CaseFrame frame{Scene{.sentinel = stored_version("1.10.5")}};
  const std::filesystem::path& home = frame.home();

  const support::Output output = frame.run_hook_idle();

  HARNESS_CHECK_MSG(output.status.success(), messages::kExitNonZero,
                    harness::debug_form(output.status));
  const std::string stdout_text = utf8::decode_lossy(output.stdout_bytes);
  HARNESS_CHECK_MSG(testkit::strip_white_space(stdout_text).empty(), messages::kStopHookStdout,
                    stdout_text);
  const std::optional<std::string> body = testkit::latest_version_change_body(home, kSelfPerch);
  HARNESS_CHECK_MSG(body.has_value(), messages::kMessageNotInSpool);
  HARNESS_CHECK_MSG(contains(*body, "<step_count>5</step_count>"), messages::kStepCountFive, *body);
}

// The changelog lacks the entry for the new version, so counting entries newer than 1.10.9 finds
// none. The upgrade is still real, and the block must report 1 rather than 0.
HARNESS_CASE(step_count_floors_to_one_when_changelog_missing_new_entry) {
  const CaseFrame frame{Scene{.changelog = changelog_text(support::kChangelogWithoutNewEntry),
                              .sentinel = stored_version("1.10.9")}};
  const std::filesystem::path& home = frame.home();

  const support::Output output = frame.run_hook_idle();

  HARNESS_CHECK_MSG(output.status.success(), messages::kExitNonZero,
                    harness::debug_form(output.status));
  const std::optional<std::string> body = testkit::latest_version_change_body(home, kSelfPerch);
  HARNESS_CHECK_MSG(body.has_value(), messages::kMessageNotInSpool);
  HARNESS_CHECK_MSG(contains(*body, "<step_count>1</step_count>"), messages::kStepCountFloor,
                    *body);
  // Not implied by the check above: a block that carried both a count of 1 and a count of 0 would
  // pass that one and is caught only here.
  HARNESS_CHECK_MSG(!contains(*body, "<step_count>0</step_count>"), messages::kStepCountZero,
                    *body);
  // The body examined above is only the latest one, so a second row would go unnoticed without
  // this count.
  HARNESS_CHECK_EQ(testkit::version_change_count(home, kSelfPerch), 1, messages::kExactlyOneRow);
}

HARNESS_CASE(tovin_message_lands_on_self_perch_spool) {
  const CaseFrame frame{Scene{.sentinel = stored_version("1.10.9")}};
  const std::filesystem::path& home = frame.home();

  const support::Output output = frame.run_hook_idle();

  HARNESS_CHECK(output.status.success());
  const std::filesystem::path spool = testkit::spool_path(home, kSelfPerch);
  // Tested ahead of the body so that a missing spool file is reported with its path, and not
  // merely as a missing message.
  HARNESS_CHECK_MSG(testkit::exists_followed(spool), messages::kSpoolMissing,
                    testkit::display_path(spool));
  const std::optional<std::string> body = testkit::latest_version_change_body(home, kSelfPerch);
  HARNESS_CHECK_MSG(body.has_value(), messages::kMessageNotInSpool);
  for (const char* piece : {"<xav-version-changelog>", "<old>1.10.9</old>", "<new>1.10.10</new>"}) {
    HARNESS_CHECK_MSG(contains(*body, piece), messages::kGotBody, *body);
  }
  // Only ASCII capitals are folded: the envelope opening is ASCII.
  std::string folded = *body;
  // Works on a copy, so a failure still quotes the body in its own case. For example 'I' (73)
  // becomes 73 - 65 + 97 = 105, which is 'i'; bytes outside A to Z, including those of multi-byte
  // UTF-8 characters, stay as they are.
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  // The search text stops after the attribute's closing quote, so the envelope is found whatever
  // attributes follow. Thanks to the folding, an opening written in capitals is found as well.
  HARNESS_CHECK_MSG(!contains(folded, R"(<event type="init_signoff")"),
                    messages::kInitSignoffEnvelope, *body);
}

HARNESS_CASE(stop_hook_produces_no_stdout_on_mismatch) {
  const CaseFrame frame{Scene{.sentinel = stored_version("1.10.9")}};
  const std::filesystem::path& home = frame.home();

  const support::Output output = frame.run_hook_idle();

  HARNESS_CHECK(output.status.success());
  const std::string stdout_text = utf8::decode_lossy(output.stdout_bytes);
  HARNESS_CHECK_MSG(testkit::strip_white_space(stdout_text).empty(), messages::kStdoutOnMismatch,
                    stdout_text);
  const std::string sentinel = harness::value_of(support::read_sentinel(home));
  // Shows that the run really handled the upgrade. Without it, a hook-idle that did nothing at all
  // would also pass the stdout check.
  HARNESS_CHECK(contains(sentinel, "1.10.10"));
}

}  // namespace cases
