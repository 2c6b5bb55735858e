/*
 * Checks select_cases against a small table whose result can be worked out by hand. Each selection
 * is flattened to one string by names(), so a single comparison covers which cases were picked,
 * their order and their ignored marks. The other checks cover the filtered-out count, repeatable
 * shuffling, and selection over several tables in place.
 */
#include "harness/selection.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/case_subject.h"
#include "harness/harness.h"
#include "harness/tests/unit_test_registry.h"

namespace harness {
namespace selection_test {
namespace {

// Selecting reads only the descriptors, so this is never called by the tests here; it just fills
// the function slot.
void noop() {}

// Out of order on purpose, so that sorting has work to do. "Zulu" comes first in byte order,
// because capitals sort before small letters. The expected filtered-out counts are taken from
// these six entries.
constexpr TestCase kTable[] = {
    case_subject("beta", noop),
    case_subject("alpha_two", noop),
    case_subject("Zulu", noop),
    case_subject("alpha", noop),
    ignored(case_subject("alpha_ignored", noop)),
    case_subject("gamma", noop),
};

// A space follows each name, the last one too, so expected strings end in a space and an empty
// selection gives an empty string.
std::string names(const Selection& s) {
  std::string out;
  for (const SelectedCase& c : s.cases) {
    out += fmt::format("{}{} ", c.ignored ? "!" : "", c.test_case->name);
  }
  return out;
}

HARNESS_CASE_SCOPE(selection);

HARNESS_CASE(filters_skips_and_ignored_options_pick_cases) {
  struct Case {  // NOLINT(clang-analyzer-optin.performance.Padding): reads in table order
    std::vector<std::string> filters;
    bool exact;
    std::vector<std::string> skip;
    RunIgnored run_ignored;
    std::string_view expected;  // names in order, "!" marking those reported as ignored
    std::size_t filtered_out;
  };
  // In the fourth row the filters keep the three alpha names and gamma, then the skip removes
  // alpha_two: three of six remain, so 3 are filtered out. Skipping "a" and "Z" removes
  // everything, since each name contains one of them.
  const Case kCases[] = {
      {{}, false, {}, RunIgnored::kNo, "Zulu alpha !alpha_ignored alpha_two beta gamma ", 0},
      {{"alpha"}, false, {}, RunIgnored::kNo, "alpha !alpha_ignored alpha_two ", 3},
      {{"alpha"}, true, {}, RunIgnored::kNo, "alpha ", 5},
      {{"alpha", "gam"}, false, {"two"}, RunIgnored::kNo, "alpha !alpha_ignored gamma ", 3},
      // --skip matches by substring, with or without --exact
      {{"alpha", "alpha_two"}, true, {"two"}, RunIgnored::kNo, "alpha ", 5},
      {{}, false, {"a", "Z"}, RunIgnored::kNo, "", 6},
      {{}, false, {}, RunIgnored::kOnly, "alpha_ignored ", 5},
      {{}, false, {}, RunIgnored::kAlso, "Zulu alpha alpha_ignored alpha_two beta gamma ", 0},
      {{"nothing"}, false, {}, RunIgnored::kNo, "", 6},
  };
  for (const Case& c : kCases) {
    Options options;
    options.filters = c.filters;
    options.exact = c.exact;
    options.skip = c.skip;
    options.run_ignored = c.run_ignored;
    const Selection s = select_cases(kTable, options, std::nullopt);
    HARNESS_CHECK_EQ(names(s), std::string(c.expected), "selection for filters {}",
                     fmt::join(c.filters, ","));
    HARNESS_CHECK_EQ(s.filtered_out, c.filtered_out, "filtered out for {}",
                     fmt::join(c.filters, ","));
  }
}

HARNESS_CASE(shuffling_is_a_seeded_permutation) {
  const Options options;
  const Selection sorted = select_cases(kTable, options, std::nullopt);
  const Selection first = select_cases(kTable, options, 7);
  const Selection again = select_cases(kTable, options, 7);
  HARNESS_CHECK_EQ(names(first), names(again), "same seed, same order");
  // Sorting both name lists removes the order, so equality shows that the shuffle neither lost nor
  // repeated a case.
  std::vector<std::string_view> a;
  std::vector<std::string_view> b;
  for (std::size_t i = 0; i < first.cases.size(); ++i) {
    a.push_back(first.cases[i].test_case->name);
    b.push_back(sorted.cases[i].test_case->name);
  }
  std::sort(a.begin(), a.end());
  HARNESS_CHECK(a == b);
  // A single seed may happen to leave the sorted order as it was, so up to eight are tried,
  // stopping at the first that changes it.
  bool some_seed_reorders = false;
  for (std::uint64_t seed = 0; seed < 8 && !some_seed_reorders; ++seed) {
    some_seed_reorders = names(select_cases(kTable, options, seed)) != names(sorted);
  }
  HARNESS_CHECK_MSG(some_seed_reorders, "no seed changed the order");
}

// A program with several tables selects from all of them as from one, in place: the selection
// points into the tables themselves, and a filter's count covers every table.
HARNESS_CASE(several_tables_select_as_one_without_a_copy) {
  static constexpr TestCase kMore[] = {
      case_subject("alpha_more", noop),
      case_subject("Aardvark", noop),
  };
  // The empty third table must add nothing to the selection or to the count.
  const std::span<const TestCase> tables[] = {kTable, kMore, {}};
  Options options;
  const Selection all = select_cases(tables, options, std::nullopt);
  HARNESS_CHECK_EQ(
      names(all),
      std::string("Aardvark Zulu alpha !alpha_ignored alpha_more alpha_two beta gamma "),
      "order across the tables");
  HARNESS_CHECK_EQ(all.filtered_out, std::size_t{0}, "nothing filtered");
  // Comparing addresses, not names, is what shows that the cases were not copied. "Aardvark" sorts
  // first and is the second entry of kMore; "gamma" sorts last and is the sixth of kTable.
  HARNESS_CHECK_MSG(all.cases.front().test_case == &kMore[1], "not the second table's own case");
  HARNESS_CHECK_MSG(all.cases.back().test_case == &kTable[5], "not the first table's own case");

  options.filters = {"alpha_"};
  const Selection some = select_cases(tables, options, std::nullopt);
  HARNESS_CHECK_EQ(names(some), std::string("!alpha_ignored alpha_more alpha_two "),
                   "filtered order");
  // Three of the eight names contain "alpha_". The five left out are beta, Zulu, alpha and gamma
  // from the first table and Aardvark from the second.
  HARNESS_CHECK_EQ(some.filtered_out, std::size_t{5}, "filtered out of both tables");
}

// A new case has to be added here as well, or selection_cases() does not return it.
constexpr TestCase kCases[] = {
    filters_skips_and_ignored_options_pick_cases_case,
    shuffling_is_a_seeded_permutation_case,
    several_tables_select_as_one_without_a_copy_case,
};

}  // namespace
}  // namespace selection_test

std::span<const TestCase> testing::selection_cases() {
  return selection_test::kCases;
}

}  // namespace harness
