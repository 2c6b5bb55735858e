/*
 * Checks the regular-expression wrapper on fixed expressions and texts: whole and partial
 * matching, group text and offsets, replacement, and the throw on a malformed expression. Each
 * case builds its own Pattern, so the cases share no state. They reach the harness through the
 * table at the end, which pattern_tests() returns as a span.
 */
#include "testkit/pattern.h"

#include <array>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "harness/harness.h"
#include "testkit/testkit_test_tables.h"

namespace testkit_test {
namespace pattern_test {
namespace {

HARNESS_CASE_SCOPE(pattern);

HARNESS_CASE(matches_the_whole_text_and_finds_a_part) {
  struct Row {
    std::string_view expression;
    std::string_view text;
    bool whole;
    bool part;
  };
  // The fraction needs exactly three digits, so "1.25s" fails both ways. Anchors bind a search
  // too: "ba" ends in "a", yet ^ holds only at its start. The last row is a match of no
  // characters, which still counts as one.
  constexpr std::array<Row, 6> rows = {{
      {R"(\d+\.\d{3}s)", "1.250s", true, true},
      {R"(\d+\.\d{3}s)", "ok <1.250s>", false, true},
      {R"(\d+\.\d{3}s)", "1.25s", false, false},
      {R"(^a$)", "a", true, true},
      {R"(^a$)", "ba", false, false},
      {R"([\s\S]*)", "", true, true},
  }};
  for (const Row& row : rows) {
    const testkit::Pattern pattern(row.expression);
    HARNESS_CHECK_MSG(pattern.matches(row.text) == row.whole, "{} matching all of {:?}",
                      row.expression, row.text);
    HARNESS_CHECK_MSG(pattern.found_in(row.text) == row.part, "{} found in {:?}", row.expression,
                      row.text);
    HARNESS_CHECK_EQ(pattern.match(row.text).has_value(), row.whole, "match of {:?}", row.text);
    HARNESS_CHECK_EQ(pattern.search(row.text).has_value(), row.part, "search of {:?}", row.text);
  }
}

HARNESS_CASE(gives_each_group_its_text_and_place) {
  // Offsets in "## [1.2] 12": the bracket opens at 3 and the number starts at 9. The bracketed
  // alternative wins there, which leaves group 2 out.
  const testkit::Pattern pattern(R"((?:\[([^\]]*)\]|(\w*)) (\d+))");
  const std::optional<testkit::PatternMatch> found = pattern.search("## [1.2] 12");
  HARNESS_CHECK(found.has_value());
  HARNESS_CHECK_EQ((*found)[0], std::string("[1.2] 12"), "whole match");
  HARNESS_CHECK_EQ(found->position(0), std::optional<std::size_t>(3), "whole match's place");
  HARNESS_CHECK(found->matched(1));
  HARNESS_CHECK_EQ((*found)[1], std::string("1.2"), "bracketed");
  HARNESS_CHECK(!found->matched(2));
  HARNESS_CHECK_EQ((*found)[2], std::string(), "a group that took no part reads empty");
  HARNESS_CHECK_EQ(found->position(2), std::optional<std::size_t>(), "nor has a place");
  HARNESS_CHECK_EQ((*found)[3], std::string("12"), "number");
  HARNESS_CHECK_EQ(found->position(3), std::optional<std::size_t>(9), "number's place");
  // The expression has three groups, so 4 is past the end and reads as unmatched.
  HARNESS_CHECK(!found->matched(4));
}

HARNESS_CASE(replaces_every_match_with_groups_in_the_format) {
  // The hyphen lies outside the group, so $1 drops it; "-abc" has fewer than six characters after
  // its hyphen and stays.
  const testkit::Pattern pattern(R"(-([A-Za-z0-9]{6}))");
  HARNESS_CHECK_EQ(pattern.replace("a-abcdef b-ABC123 c-abc", "<$1>"),
                   std::string("a<abcdef> b<ABC123> c-abc"), "replaced");
  HARNESS_CHECK_EQ(pattern.replace("none", "<$1>"), std::string("none"), "nothing to replace");
}

HARNESS_CASE(an_invalid_expression_throws) {
  bool thrown = false;
  try {
    const testkit::Pattern pattern("(unclosed");
  } catch (const std::exception&) {
    // std::regex_error derives from std::exception, so the handler above receives it.
    thrown = true;
  }
  HARNESS_CHECK(thrown);
}

constexpr std::array kTests = {
    matches_the_whole_text_and_finds_a_part_case,
    gives_each_group_its_text_and_place_case,
    replaces_every_match_with_groups_in_the_format_case,
    an_invalid_expression_throws_case,
};

}  // namespace
}  // namespace pattern_test

std::span<const harness::TestCase> pattern_tests() {
  return pattern_test::kTests;
}

}  // namespace testkit_test
