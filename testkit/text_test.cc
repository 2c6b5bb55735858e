#include "testkit/text.h"

#include <array>
#include <string_view>

#include "harness/harness.h"
#include "testkit/testkit_test_tables.h"

namespace testkit_test {
namespace {

constexpr std::string_view kFffd = "\xEF\xBF\xBD";

void decode_replaces_each_maximal_invalid_subpart() {
  struct Row {
    std::string_view bytes;
    std::string_view text;
  };
  const std::array rows = {
      Row{"plain ascii\n", "plain ascii\n"},
      Row{"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"},
      Row{"a\xFF"
          "b",
          "a\xEF\xBF\xBD"
          "b"},
      Row{"end\xC3", "end\xEF\xBF\xBD"},                            // truncated at the end
      Row{"\xE2\x82x", "\xEF\xBF\xBDx"},                            // one U+FFFD for the prefix
      Row{"\xF0\x9F\x98", "\xEF\xBF\xBD"},                          // truncated 4-byte form
      Row{"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      Row{"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      Row{"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
      Row{"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // lone continuations
      Row{std::string_view("nul\0kept", 8), std::string_view("nul\0kept", 8)},
  };
  for (const Row& row : rows) {
    HARNESS_CHECK_EQ(testkit::decode_lossy(row.bytes), row.text, "decoding {}",
                     harness::debug_quote(row.bytes));
    const bool unchanged = row.bytes == row.text;
    HARNESS_CHECK_EQ(testkit::is_valid_utf8(row.bytes), unchanged, "validity of {}",
                     harness::debug_quote(row.bytes));
  }
  HARNESS_CHECK(testkit::contains(testkit::decode_lossy("\xFF"), kFffd));
}

void strip_removes_unicode_white_space_at_both_ends_only() {
  struct Row {
    std::string_view text;
    std::string_view stripped;
  };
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

void lowering_finds_ascii_words_in_any_case() {
  HARNESS_CHECK_EQ(testkit::lower_for_ascii_search("Not a valid SemVer: X"),
                   "not a valid semver: x", "ascii");
  HARNESS_CHECK_EQ(testkit::lower_for_ascii_search("\xE2\x84\xAA\xC3\x89"), "k\xC3\x89",
                   "kelvin sign folds, other non-ASCII stays");
  HARNESS_CHECK(testkit::contains(testkit::lower_for_ascii_search("SEMVER"), "semver"));
}

constexpr std::array kTests = {
    harness::make_case("text::decode_replaces_each_maximal_invalid_subpart",
                       &decode_replaces_each_maximal_invalid_subpart),
    harness::make_case("text::strip_removes_unicode_white_space_at_both_ends_only",
                       &strip_removes_unicode_white_space_at_both_ends_only),
    harness::make_case("text::lowering_finds_ascii_words_in_any_case",
                       &lowering_finds_ascii_words_in_any_case),
};

}  // namespace

std::span<const harness::TestCase> text_tests() {
  return kTests;
}

}  // namespace testkit_test
