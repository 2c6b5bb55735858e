/*
 * Compares the text helpers with literal expected results, mostly through tables of rows so that
 * an edge case costs one line. Each row check puts the quoted input in its message, which tells
 * which row failed. The cases are gathered in a constant table, and text_tests hands out a view of
 * it to the program's main function.
 */
#include "testkit/text.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.h"
#include "testkit/testkit_test_tables.h"

namespace testkit_test {
namespace text_test {
namespace {

HARNESS_CASE_SCOPE(text);

HARNESS_CASE(strip_removes_unicode_white_space_at_both_ends_only) {
  struct Row {
    std::string_view text;
    std::string_view stripped;
  };
  // Non-ASCII text is spelled as bytes to cover sequences of one, two and three bytes. The U+FFFD
  // row has a replacement character before a plain space: only the space may go.
  const std::array rows = {
      Row{"", ""},
      Row{" \t\n\r\v\f", ""},
      Row{"\n  x  y \r\n", "x  y"},
      Row{"\xC2\xA0\xE3\x80\x80x\xE2\x80\xA9", "x"},  // NBSP, ideographic space, U+2029
      Row{"\xC2\x85x\xE1\x9A\x80", "x"},              // NEL, OGHAM SPACE MARK
      Row{"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // ZWSP is not White_Space
      Row{"\xEF\xBF\xBD ", "\xEF\xBF\xBD"},
      Row{"a\n", "a"},
  };
  for (const Row& row : rows) {
    HARNESS_CHECK_EQ(std::string(testkit::strip_white_space(row.text)), row.stripped,
                     "stripping {}", harness::debug_quote(row.text));
  }
}

HARNESS_CASE(lowering_finds_ascii_words_in_any_case) {
  HARNESS_CHECK_EQ(testkit::lower_for_ascii_search("Not a valid SemVer: X"),
                   "not a valid semver: x", "ascii");
  // The capital E with acute (C3 89) must come back unchanged, where full lower-casing would give
  // C3 A9.
  HARNESS_CHECK_EQ(testkit::lower_for_ascii_search("\xE2\x84\xAA\xC3\x89"), "k\xC3\x89",
                   "kelvin sign folds, other non-ASCII stays");
  HARNESS_CHECK(testkit::contains(testkit::lower_for_ascii_search("SEMVER"), "semver"));
}

HARNESS_CASE(lines_of_splits_at_each_newline) {
  using Lines = std::vector<std::string>;
  struct Row {
    std::string_view text;
    Lines lines;
  };
  // The "\n" row gives one empty line, while the empty text gives none.
  const Row rows[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\nb\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\n", {"a\r"}},  // only '\n' ends a line
  };
  for (const Row& row : rows) {
    HARNESS_CHECK_MSG(testkit::lines_of(row.text) == row.lines, "lines of {}",
                      harness::debug_quote(row.text));
  }
}

HARNESS_CASE(whole_number_takes_all_of_the_text_or_nothing) {
  struct Row {
    std::string_view text;
    std::optional<long> as_long;
    std::optional<std::size_t> as_size;
  };
  // "8x" parses as 8 but stops before the end, so it is refused. The last row is 10^20 - 1, above
  // even the 64-bit unsigned maximum of about 1.8 * 10^19.
  const Row rows[] = {
      {"0", 0, 0},
      {"8", 8, 8},
      {"-3", -3, std::nullopt},  // no sign for an unsigned type
      {"", std::nullopt, std::nullopt},
      {" 8", std::nullopt, std::nullopt},
      {"8 ", std::nullopt, std::nullopt},
      {"8x", std::nullopt, std::nullopt},
      {"+8", std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt},  // too large for either
  };
  for (const Row& row : rows) {
    HARNESS_CHECK_MSG(testkit::whole_number<long>(row.text) == row.as_long, "{} as long",
                      harness::debug_quote(row.text));
    HARNESS_CHECK_MSG(testkit::whole_number<std::size_t>(row.text) == row.as_size, "{} as size",
                      harness::debug_quote(row.text));
  }
}

// A new case must be added here too, under its name with _case appended, or the runner does not
// get it.
constexpr std::array kTests = {
    strip_removes_unicode_white_space_at_both_ends_only_case,
    lowering_finds_ascii_words_in_any_case_case,
    lines_of_splits_at_each_newline_case,
    whole_number_takes_all_of_the_text_or_nothing_case,
};

}  // namespace
}  // namespace text_test

// The table has static storage, so the span stays valid after the return.
std::span<const harness::TestCase> text_tests() {
  return text_test::kTests;
}

}  // namespace testkit_test
