/*
 * Pins down the version grammar and the precedence order through tables of texts. Parsing is
 * checked first, both in its fields and in what it accepts, because the ordering cases build their
 * operands with `parse`. The comparisons then cover both strict order and equality between
 * versions that differ only in build metadata.
 */
#include "tovin/semver.h"

#include <string_view>

#include "harness/harness.h"
#include "tovin/test_registry.h"

namespace tovin::semver {
namespace {

HARNESS_CASE_SCOPE(semver::tests);

HARNESS_CASE(parses_core_prerelease_and_build) {
  // One text that uses every part. The minor number has two digits, and `007` is legal only
  // because it stands in the build metadata; as a pre-release identifier it would be refused.
  const Version v = harness::value_of(parse("1.10.9-rc.1+build.007"));
  HARNESS_CHECK_EQ(v.major, 1u, "major");
  HARNESS_CHECK_EQ(v.minor, 10u, "minor");
  HARNESS_CHECK_EQ(v.patch, 9u, "patch");
  HARNESS_CHECK_EQ(v.prerelease.size(), 2u, "pre-release identifiers");
  HARNESS_CHECK_EQ(v.prerelease[0], std::string("rc"), "first identifier");
  HARNESS_CHECK_EQ(v.prerelease[1], std::string("1"), "second identifier");
  HARNESS_CHECK_EQ(v.build, std::string("build.007"), "build metadata keeps leading zeros");
  HARNESS_CHECK_EQ(v.text, std::string("1.10.9-rc.1+build.007"), "text is kept verbatim");
}

HARNESS_CASE(accepts_and_refuses_by_the_grammar) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  // The two 20-digit entries sit on either side of the 64-bit limit: the first is the largest
  // value that fits, the second is one more. Several refused texts differ from a valid one by a
  // single character, such as the leading space or the trailing line break, so nothing may be
  // trimmed.
  constexpr Case kCases[] = {
      {"0.0.0", true},
      {"1.10.10", true},
      {"1.0.0-alpha", true},
      {"1.0.0-alpha.beta.1", true},
      {"1.0.0-x-y-z.--", true},
      {"1.0.0+20130313144700", true},
      {"1.0.0-0.3.7", true},
      {"18446744073709551615.0.0", true},
      {"", false},
      {"not-a-version", false},
      {"v1.0.0", false},
      {"01.0.0", false},
      {"1.00.0", false},
      {"1.0.01", false},
      {"1.0", false},
      {"1.0.0.0", false},
      {"1..0", false},
      {"1.0.0-", false},
      {"1.0.0+", false},
      {"1.0.0-01", false},
      {"1.0.0-a..b", false},
      {"1.0.0+a+b", false},
      {"1.0.0-a_b", false},
      {" 1.0.0", false},
      {"1.0.0\n", false},
      {"$(echo pwned)", false},
      {"18446744073709551616.0.0", false},
      {"-1.0.0", false},
  };
  for (const Case& c : kCases) {
    HARNESS_CHECK_EQ(parse(c.text).has_value(), c.valid, "parse({:?})", c.text);
  }
}

HARNESS_CASE(orders_by_precedence) {
  // Each is lower than every one after it. The first five hold the pre-release rules: a numeric
  // identifier is lower than an alphanumeric one, numeric identifiers compare as numbers, and a
  // shorter run of equal identifiers is lower.
  constexpr std::string_view kAscending[] = {
      "1.0.0-1",     "1.0.0-2",       "1.0.0-10",
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0",         "1.0.1",
      "1.1.0",       "1.9.0",         "1.10.0",
      "1.10.9",      "1.10.10",       "2.0.0",
  };
  // Every pair is compared, not just neighbours: 18 versions give 153 pairs, so an order that
  // holds step by step but not across the list is caught.
  for (std::size_t i = 0; i < std::size(kAscending); ++i) {
    for (std::size_t j = i + 1; j < std::size(kAscending); ++j) {
      const Version lower = harness::value_of(parse(kAscending[i]));
      const Version higher = harness::value_of(parse(kAscending[j]));
      HARNESS_CHECK_MSG(lower < higher, "{} < {}", kAscending[i], kAscending[j]);
      // The reverse direction catches a comparison that answers "less" whichever way round its
      // operands are.
      HARNESS_CHECK_MSG(higher > lower, "{} > {}", kAscending[j], kAscending[i]);
    }
  }
}

HARNESS_CASE(ignores_build_metadata_in_comparisons) {
  const Version a = harness::value_of(parse("1.10.10+a"));
  const Version b = harness::value_of(parse("1.10.10+b"));
  const Version plain = harness::value_of(parse("1.10.10"));
  // The two differ in `build` and `text`, so an equality made memberwise would fail; it has to
  // follow from the ordering.
  HARNESS_CHECK(a == b);
  HARNESS_CHECK(a == plain);
}

}  // namespace
}  // namespace tovin::semver

namespace tovin::testing {

// Returns a view of a static array, which outlives the call; a case left out of the array is not
// handed to the caller.
std::span<const harness::TestCase> semver_cases() {
  static constexpr harness::TestCase kCases[] = {
      semver::parses_core_prerelease_and_build_case,
      semver::accepts_and_refuses_by_the_grammar_case,
      semver::orders_by_precedence_case,
      semver::ignores_build_metadata_in_comparisons_case,
  };
  return kCases;
}

}  // namespace tovin::testing
