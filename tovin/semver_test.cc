/*
 * Holds semver::parse and the ordering of Version to the grammar and the precedence rules, with
 * short texts and with texts from 255 bytes to just over a mebibyte. The grammar and ordering
 * cases walk fixed tables; the long texts are built by of_length and parsed through taken, which
 * names the failing length. The cases share no state, so their order does not matter. semver_cases
 * hands them out as one span, and a new case has to be listed there to be part of it.
 */
#include "tovin/semver.h"

#include <string>
#include <string_view>

#include "harness/harness.h"
#include "tovin/test_registry.h"

namespace tovin::semver {
namespace {

HARNESS_CASE_SCOPE(semver::tests);

// core(), prerelease() and build() return views into the version's own text, so the Version is a
// named object that outlives the checks; a view taken from a temporary would dangle.
HARNESS_CASE(parses_core_prerelease_and_build) {
  const Version v = harness::value_of(parse("1.10.9-rc.1+build.007"));
  HARNESS_CHECK_EQ(v.core().major, std::string_view("1"), "major");
  HARNESS_CHECK_EQ(v.core().minor, std::string_view("10"), "minor");
  HARNESS_CHECK_EQ(v.core().patch, std::string_view("9"), "patch");
  HARNESS_CHECK_EQ(v.prerelease(), std::string_view("rc.1"), "pre-release identifiers");
  HARNESS_CHECK_EQ(v.build(), std::string_view("build.007"), "build metadata keeps leading zeros");
  HARNESS_CHECK_EQ(v.text, std::string("1.10.9-rc.1+build.007"), "text is kept verbatim");
  // A '-' after the '+' belongs to the build, not to a pre-release.
  const Version built = harness::value_of(parse("1.0.0+build-7"));
  // prerelease() cuts the text at the first '+' before it looks for a dash, so here it searches
  // only 1.0.0.
  HARNESS_CHECK_EQ(built.prerelease(), std::string_view(), "no pre-release");
  HARNESS_CHECK_EQ(built.build(), std::string_view("build-7"), "build with a dash");
}

HARNESS_CASE(accepts_and_refuses_by_the_grammar) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  constexpr Case kCases[] = {
      {"0.0.0", true},
      {"1.10.10", true},
      {"1.0.0-alpha", true},
      {"1.0.0-alpha.beta.1", true},
      {"1.0.0-x-y-z.--", true},
      {"1.0.0+20130313144700", true},
      {"1.0.0-0.3.7", true},
      {"18446744073709551615.0.0", true},
      {"18446744073709551616.0.0", true},
      {"1.0.99999999999999999999999999999999999999", true},
      {"1.0.0-99999999999999999999999999999999999999", true},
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
      {"1.0.0-099999999999999999999", false},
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
  // Compares every pair and not just neighbours, 153 pairs for 18 entries, so a break in
  // transitivity shows too. 1.0.0-2 against 1.0.0-10 tells numeric order from byte order: two
  // digits outrank one, though '1' sorts before '2'.
  for (std::size_t i = 0; i < std::size(kAscending); ++i) {
    for (std::size_t j = i + 1; j < std::size(kAscending); ++j) {
      const Version lower = harness::value_of(parse(kAscending[i]));
      const Version higher = harness::value_of(parse(kAscending[j]));
      HARNESS_CHECK_MSG(lower < higher, "{} < {}", kAscending[i], kAscending[j]);
      HARNESS_CHECK_MSG(higher > lower, "{} > {}", kAscending[j], kAscending[i]);
    }
  }
}

HARNESS_CASE(ignores_build_metadata_in_comparisons) {
  const Version a = harness::value_of(parse("1.10.10+a"));
  const Version b = harness::value_of(parse("1.10.10+b"));
  const Version plain = harness::value_of(parse("1.10.10"));
  // operator== is built on operator<=>, so equal versions may differ in text; code that needs
  // identical bytes has to compare the text members.
  HARNESS_CHECK(a == b);
  HARNESS_CHECK(a == plain);
}

// Versions of `length` bytes, each built from a few pieces: no length decides whether a text is a
// version, and two long ones compare by their last byte as short ones do.
std::string of_length(std::string_view head, char fill, std::string_view tail, std::size_t length) {
  // The subtraction is unsigned: length must be at least head and tail together, or the count
  // wraps to a huge value. For head 1.0.1, tail 0 and length 255 it gives 249 fill characters.
  return std::string(head) + std::string(length - head.size() - tail.size(), fill) +
         std::string(tail);
}

Version taken(const std::string& text, std::string_view label, std::size_t length) {
  std::optional<Version> version = parse(text);
  HARNESS_CHECK_MSG(version.has_value(), "{} at {}: not taken for a version", label, length);
  return std::move(*version);
}

HARNESS_CASE(takes_and_orders_versions_of_any_length) {
  // The last length equals semver::kLongestKept, and some texts below are a byte or two longer:
  // that limit binds those who keep versions, not parse.
  constexpr std::size_t kLengths[] = {255, 256, 257, 300, 4096, std::size_t{1} << 20};
  for (const std::size_t n : kLengths) {
    struct Pair {
      std::string_view label;
      std::string lower;
      std::string higher;  // empty: the same text as `lower`
      std::string equal;   // set: a text of equal precedence to `lower`
    };
    // Where a text gets n + 1 or n + 2 bytes, the extra is what makes it higher. At n = 255, "a
    // longer number" sets 251 nines against a 1 and 251 zeros, the very next number. The n + 2
    // text is the lower one plus ".0", one identifier more.
    const Pair kPairs[] = {
        {"patch numbers, last digit",
         of_length("1.0.1", '0', "0", n),
         of_length("1.0.1", '0', "1", n),
         {}},
        {"a longer number is larger",
         of_length("1.0.", '9', "", n),
         of_length("1.0.1", '0', "", n + 1),
         {}},
        {"major numbers, last digit",
         of_length("1", '0', "7.0.0", n),
         of_length("1", '0', "8.0.0", n),
         {}},
        {"alphanumeric pre-release, last byte",
         of_length("1.0.0-", 'a', "a", n),
         of_length("1.0.0-", 'a', "b", n),
         {}},
        {"numeric pre-release identifiers",
         of_length("1.0.0-", '9', "", n),
         of_length("1.0.0-1", '0', "", n + 1),
         {}},
        {"a pre-release with one more identifier",
         of_length("1.0.0-x.", 'y', "", n),
         of_length("1.0.0-x.", 'y', ".0", n + 2),
         {}},
        {"a long pre-release before its release", of_length("1.0.0-", 'z', "", n), "1.0.0", {}},
        {"the same, builds differing at the end",
         of_length("1.0.0-", 'q', "+a", n),
         {},
         of_length("1.0.0-", 'q', "+b", n)},
    };
    for (const Pair& p : kPairs) {
      const Version lower = taken(p.lower, p.label, n);
      // A row with `equal` set is checked for equality only; its `higher` is not looked at.
      if (!p.equal.empty()) {
        const Version same = taken(p.equal, p.label, n);
        HARNESS_CHECK_MSG(lower == same && !(lower < same) && !(same < lower), "{} at {}", p.label,
                          n);
        continue;
      }
      const Version higher = taken(p.higher, p.label, n);
      HARNESS_CHECK_MSG(lower < higher && higher > lower && lower != higher, "{} at {}", p.label,
                        n);
      // Parses the same text a second time, so the two versions hold separate strings and equality
      // has to come from their contents.
      HARNESS_CHECK_MSG(lower == taken(p.lower, p.label, n), "{} equals itself at {}", p.label, n);
    }
    // Long texts are held to the grammar to their last byte.
    for (const std::string& bad :
         {of_length("1.0.0-", 'a', "_", n), of_length("1.0.0-", 'a', ".", n),
          of_length("1.0.0-a.0", '0', "", n), of_length("1.0.", '1', ".1", n),
          of_length("0", '0', ".0.0", n)}) {
      // Each text breaks the grammar in one place: a '_' at the end, an empty last identifier, a
      // numeric identifier of several zeros, a fourth part, a major number with leading zeros.
      // Only the last eight bytes are printed, as the whole may be a mebibyte.
      HARNESS_CHECK_MSG(!parse(bad), "refused at {}: ...{}", n, bad.substr(bad.size() - 8));
    }
  }
}

}  // namespace
}  // namespace tovin::semver

namespace tovin::testing {

std::span<const harness::TestCase> semver_cases() {
  static constexpr harness::TestCase kCases[] = {
      semver::parses_core_prerelease_and_build_case,
      semver::accepts_and_refuses_by_the_grammar_case,
      semver::orders_by_precedence_case,
      semver::ignores_build_metadata_in_comparisons_case,
      semver::takes_and_orders_versions_of_any_length_case,
  };
  return kCases;
}

}  // namespace tovin::testing
