/*
 * Checks the rendered version-change block by searching it for exact pieces of text. Version
 * strings and a small changelog are parsed, fields_for combines them into BlockFields, and render
 * fills the template; the checks see only the resulting string. One case prints a block instead of
 * checking it and is registered as ignored.
 */
#include "tovin/notice_block.h"

#include <iostream>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "testkit/changelog_texts.h"
#include "tovin/reference/block_pieces.h"
#include "tovin/reference/changelog_text.h"
#include "tovin/test_registry.h"

namespace tovin::notice_block {
namespace {

semver::Version v(std::string_view text) {
  return harness::value_of(semver::parse(text));
}

// Runs the whole path from plain texts to the block, for cases that don't need the fields in
// between.
std::string block_for(std::string_view old_version, std::string_view new_version,
                      std::string_view changelog_text) {
  return render(fields_for(v(old_version), v(new_version), changelog::parse(changelog_text)));
}

HARNESS_CASE_SCOPE(notice_block::tests);

HARNESS_CASE(holds_every_required_piece_and_no_placeholder) {
  const BlockFields fields =
      fields_for(v("1.10.9"), v("1.10.10"), changelog::parse(testkit::kSixEntryChangelog));
  const std::string block = render(fields);
  std::vector<std::string> pieces = required_pieces(fields);
  // The upgrade's own values, spelled out, so that the list cannot drift along with the fields.
  pieces.insert(pieces.end(),
                {"<old>1.10.9</old>", "<new>1.10.10</new>", "<step_count>1</step_count>"});
  for (std::string_view piece : pieces) {
    HARNESS_CHECK_MSG(block.find(piece) != std::string::npos, "missing {:?} in:\n{}", piece, block);
  }
  // fmt turns doubled braces into literal single ones, so a wrongly escaped placeholder would
  // survive rendering without an error.
  for (std::string_view placeholder : kPlaceholders) {
    HARNESS_CHECK_MSG(block.find(placeholder) == std::string::npos, "{:?} left in:\n{}",
                      placeholder, block);
  }
  // The tag is left unclosed in the search text, so it matches whatever attributes follow.
  HARNESS_CHECK(block.find("<event type=\"init_signoff\"") == std::string::npos);
}

HARNESS_CASE(carries_versions_step_count_and_dates) {
  struct Case {
    std::string_view old_version;
    std::string_view changelog_text;
    std::string_view step_piece;
    std::string_view old_date_piece;
    std::string_view new_date_piece;
  };
  // The old version is not counted as a step: 1.10.5 to 1.10.10 expects 5, for 1.10.6 through
  // 1.10.10. With an empty changelog the count is still 1 and both dates read "unknown".
  const Case kCases[] = {
      {"1.10.5", testkit::kSixEntryChangelog, "<step_count>5</step_count>",
       "<old_date>2026-05-11</old_date>", "<new_date>2026-05-16</new_date>"},
      {"1.10.9", testkit::kOneEntryChangelog, "<step_count>1</step_count>",
       "<old_date>2026-05-15</old_date>", "<new_date>unknown</new_date>"},
      {"1.10.9", "", "<step_count>1</step_count>", "<old_date>unknown</old_date>",
       "<new_date>unknown</new_date>"},
  };
  for (const Case& c : kCases) {
    const std::string block = block_for(c.old_version, "1.10.10", c.changelog_text);
    for (std::string_view piece : {c.step_piece, c.old_date_piece, c.new_date_piece}) {
      HARNESS_CHECK_MSG(block.find(piece) != std::string::npos, "missing {:?} in:\n{}", piece,
                        block);
    }
    // Finding the expected count above would not rule out a second element holding zero.
    HARNESS_CHECK(block.find("<step_count>0</step_count>") == std::string::npos);
  }
}

// The reference copy in tests/fixtures is cut from this output by
// scripts/regenerate-block-reference.
HARNESS_CASE(print_canonical_block_reason_for_reference) {
  const std::string block = block_for("1.10.9", "1.10.10", testkit::kSixEntryChangelog);
  // The template ends without a newline, so one is written before the END marker to keep it on its
  // own line.
  std::cout << "-----BEGIN VERSION CHANGELOG BLOCK-----\n"
            << block << "\n-----END VERSION CHANGELOG BLOCK-----\n"
            << std::flush;
}

}  // namespace
}  // namespace tovin::notice_block

namespace tovin::testing {

std::span<const harness::TestCase> notice_block_cases() {
  // Static, because the returned span still points into this array after the function returns.
  static constexpr harness::TestCase kCases[] = {
      notice_block::holds_every_required_piece_and_no_placeholder_case,
      notice_block::carries_versions_step_count_and_dates_case,
      harness::ignored(notice_block::print_canonical_block_reason_for_reference_case,
                       "prints the reference copy; run by scripts/regenerate-block-reference"),
  };
  return kCases;
}

}  // namespace tovin::testing
