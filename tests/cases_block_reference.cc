// The version-change block against its required pieces and placeholders, and against the
// reference copy kept in the source tree (a stale copy only earns a note).
#include <array>
#include <filesystem>
#include <iostream>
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
#include "tests/support/tovin_command.h"
#include "utf8/utf8.h"

namespace cases {
namespace {

using testkit::contains;

// Passed both to the scene and to the spool lookup; the two must name the same perch, or no body
// is found.
constexpr std::string_view kReferencePerch = "reference-perch";

constexpr std::array<std::string_view, 12> kRequiredPieces = {
    "<xav-version-changelog>",
    "</xav-version-changelog>",
    "<old>1.10.9</old>",
    "<new>1.10.10</new>",
    "<step_count>1</step_count>",
    "<changelog_path>$XAV_PLUGIN_ROOT/CHANGELOG.md</changelog_path>",
    R"("Yes, full changelog")",
    R"("Yes, highlights only")",
    R"("Skip")",
    "read $XAV_PLUGIN_ROOT/CHANGELOG.md",
    "### BTS",
    "behind-the-scenes",
};

// Each name needs its own entry: searching for "{old}" does not find "{old_date}", since the
// closing brace is part of the match. An empty entry would be found in every block and fail the
// case.
constexpr std::array<std::string_view, 5> kPlaceholders = {"{old}", "{new}", "{step_count}",
                                                           "{old_date}", "{new_date}"};

// Never fails the case: the pieces above are the binding invariants, the copy is a specimen.
void compare_with_reference(const std::string& block) {
  const testkit::Result<std::string> reference =
      testkit::read_utf8_file(std::filesystem::path(messages::kReferenceCopyPath));
  // Any failed read takes this branch, and returning here keeps value() from being called on a
  // failed result.
  if (!reference.ok()) {
    std::cerr << fmt::format(messages::kReferenceMissing, messages::kReferenceCopyPath,
                             messages::kRegenerateCommand)
              << "\n";
    return;
  }
  // Stripping both sides ignores a final newline added when the copy was saved; white space inside
  // still counts.
  if (testkit::strip_white_space(reference.value()) != testkit::strip_white_space(block)) {
    std::cerr << fmt::format(messages::kReferenceDiffers, messages::kReferenceCopyPath,
                             messages::kRegenerateCommand)
              << "\n";
  }
}

}  // namespace

HARNESS_CASE(block_reason_matches_reference_invariants) {
  // Must stay a named object: a temporary would release the lock and the sandbox before the spool
  // is read. The reference to home below also depends on it.
  const CaseFrame frame{
      Scene{.perches = perch(kReferencePerch), .sentinel = stored_version("1.10.9")}};
  const std::filesystem::path& home = frame.home();

  const support::Output output = frame.run_hook_idle();

  HARNESS_CHECK_MSG(output.status.success(), messages::kTovinExitNonZero,
                    harness::debug_form(output.status), utf8::decode_lossy(output.stderr_bytes));
  const std::string stdout_text = utf8::decode_lossy(output.stdout_bytes);
  // White space alone counts as no output.
  HARNESS_CHECK_MSG(testkit::strip_white_space(stdout_text).empty(), messages::kStopHookStdout,
                    stdout_text);
  const std::optional<std::string> block =
      testkit::latest_version_change_body(home, kReferencePerch);
  // Has to come before the loops, which dereference the optional; a failed check unwinds the case
  // here.
  HARNESS_CHECK_MSG(block.has_value(), messages::kBodyNotInSpool);
  for (const std::string_view piece : kRequiredPieces) {
    // The first missing piece ends the case, so later ones are not reported in the same run.
    HARNESS_CHECK_MSG(contains(*block, piece), messages::kMissingPiece, harness::debug_quote(piece),
                      *block);
  }
  for (const std::string_view placeholder : kPlaceholders) {
    HARNESS_CHECK_MSG(!contains(*block, placeholder), messages::kPlaceholderLeft,
                      harness::debug_quote(placeholder), *block);
  }
  // Reached only when all pieces and placeholders passed, so a note about the copy concerns a
  // block that already meets the invariants.
  compare_with_reference(*block);
}

}  // namespace cases
