/*
 * Checks faults::matches_pattern against a table of patterns and texts, with "/t" as the temporary
 * directory throughout. The rows cover whole and prefix matches, patterns with no, one and two
 * holes, and paths that must be refused.
 */
#include "tests/faults/message_pattern.h"

#include <array>

#include "harness/harness.h"
#include "tests/faults/faults_test_tables.h"

namespace faults_test {
namespace message_pattern_test {
namespace {

using faults::MatchKind;

HARNESS_CASE_SCOPE(message_pattern);

HARNESS_CASE(sandbox_hole_matches_one_component_of_the_temp_dir) {
  struct Row {
    std::string_view pattern;
    std::string_view text;
    MatchKind kind;
    bool matches;
  };
  // Two rows reach the edges of the component loop. "at /t/" leaves an empty component, so no
  // length is tried and the match fails. For "/t/live-psyche" the component is 11 characters long;
  // lengths 11 down to 5 fail, and 4 leaves "-psyche", which the rest of the pattern matches.
  constexpr std::array kRows = {
      Row{"exactly this", "exactly this", MatchKind::kWhole, true},
      Row{"exactly this", "exactly this and more", MatchKind::kWhole, false},
      Row{"exactly this", "exactly this and more", MatchKind::kStart, true},
      Row{"at {sandbox}/a/spool.db (x)", "at /t/sb-1/a/spool.db (x)", MatchKind::kWhole, true},
      // The hole is one directory directly inside the temp dir, never deeper or elsewhere.
      Row{"at {sandbox}/a/spool.db", "at /t/sb-1/b/a/spool.db", MatchKind::kWhole, false},
      Row{"at {sandbox}/a", "at /other/sb-1/a", MatchKind::kWhole, false},
      Row{"at {sandbox}/a", "at /t/sb-1/a", MatchKind::kWhole, true},
      Row{"at {sandbox}", "at /t/", MatchKind::kWhole, false},
      Row{"at {sandbox}", "at /t/sb-1", MatchKind::kWhole, true},
      Row{"{sandbox}/x and {sandbox}/y", "/t/a/x and /t/b/y", MatchKind::kWhole, true},
      Row{"{sandbox}/x and {sandbox}/y", "/t/a/x and /t/b/z", MatchKind::kWhole, false},
      Row{"{sandbox}/x", "/t/a/x tail", MatchKind::kStart, true},
      // A component may hold what the pattern goes on with; shorter components are tried too.
      Row{"{sandbox}-psyche", "/t/live-psyche", MatchKind::kWhole, true},
  };
  for (const Row& row : kRows) {
    // Pattern and text are quoted in the message so that the failing row can be found in the
    // table.
    HARNESS_CHECK_EQ(faults::matches_pattern(row.pattern, row.text, "/t", row.kind), row.matches,
                     "pattern {} against {}", harness::debug_quote(row.pattern),
                     harness::debug_quote(row.text));
  }
}

constexpr std::array kCases = {
    sandbox_hole_matches_one_component_of_the_temp_dir_case,
};

}  // namespace
}  // namespace message_pattern_test

std::span<const harness::TestCase> message_pattern_tests() {
  return message_pattern_test::kCases;
}

}  // namespace faults_test
