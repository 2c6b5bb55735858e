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

void noop() {}

constexpr TestCase kTable[] = {
    case_subject("beta", noop),
    case_subject("alpha_two", noop),
    case_subject("Zulu", noop),
    case_subject("alpha", noop),
    ignored(case_subject("alpha_ignored", noop)),
    case_subject("gamma", noop),
};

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
    // The same cases spread over several tables (one of them empty) select and sort as one.
    const std::span<const TestCase> whole(kTable);
    const std::span<const TestCase> parts[] = {whole.first(2), {}, whole.subspan(2)};
    const Selection spread = select_cases(parts, options, std::nullopt);
    HARNESS_CHECK_EQ(names(spread), std::string(c.expected), "over tables, filters {}",
                     fmt::join(c.filters, ","));
    HARNESS_CHECK_EQ(spread.filtered_out, c.filtered_out, "over tables, filtered out for {}",
                     fmt::join(c.filters, ","));
  }
}

HARNESS_CASE(shuffling_is_a_seeded_permutation) {
  const Options options;
  const Selection sorted = select_cases(kTable, options, std::nullopt);
  const Selection first = select_cases(kTable, options, 7);
  const Selection again = select_cases(kTable, options, 7);
  HARNESS_CHECK_EQ(names(first), names(again), "same seed, same order");
  std::vector<std::string_view> a;
  std::vector<std::string_view> b;
  for (std::size_t i = 0; i < first.cases.size(); ++i) {
    a.push_back(first.cases[i].test_case->name);
    b.push_back(sorted.cases[i].test_case->name);
  }
  std::sort(a.begin(), a.end());
  HARNESS_CHECK(a == b);
  bool some_seed_reorders = false;
  for (std::uint64_t seed = 0; seed < 8 && !some_seed_reorders; ++seed) {
    some_seed_reorders = names(select_cases(kTable, options, seed)) != names(sorted);
  }
  HARNESS_CHECK_MSG(some_seed_reorders, "no seed changed the order");
}

constexpr TestCase kCases[] = {
    filters_skips_and_ignored_options_pick_cases_case,
    shuffling_is_a_seeded_permutation_case,
};

}  // namespace
}  // namespace selection_test

std::span<const TestCase> testing::selection_cases() {
  return selection_test::kCases;
}

}  // namespace harness
