/*
 * Turns the static case tables into the list a run works through. Each case passes the name
 * filters, the skips, the ignored option and the should-fail option in turn; the survivors are
 * sorted by name and, given a seed, shuffled. Only pointers to the cases are stored, so the tables
 * must outlive the selection.
 */
#include "harness/selection.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harness {
namespace {

bool matches(std::string_view name, const std::string& filter, bool exact) {
  return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

// splitmix64: small, fast and fully specified, so a seed replays the same order everywhere.
std::uint64_t next_random(std::uint64_t& state) {
  state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31U);
}

}  // namespace

// Walks from the end and swaps each place with one at or before it; zero or one case is left
// alone. The outcome depends on the incoming order as well as the seed.
void shuffle_cases(std::vector<SelectedCase>& cases, std::uint64_t seed) {
  std::uint64_t state = seed;
  for (std::size_t i = cases.size(); i > 1; --i) {
    const std::size_t j = static_cast<std::size_t>(next_random(state) % i);
    std::swap(cases[i - 1], cases[j]);
  }
}

Selection select_cases(std::span<const TestCase> table, const Options& options,
                       std::optional<std::uint64_t> shuffle_seed) {
  // The array lives only for this call, but the selection points to the cases in `table`, not to
  // it.
  const std::span<const TestCase> tables[] = {table};
  return select_cases(tables, options, shuffle_seed);
}

Selection select_cases(std::span<const std::span<const TestCase>> tables, const Options& options,
                       std::optional<std::uint64_t> shuffle_seed) {
  std::size_t total = 0;
  for (const std::span<const TestCase> table : tables) {
    total += table.size();
  }
  Selection selection;
  selection.cases.reserve(total);
  for (const std::span<const TestCase> table : tables) {
    for (const TestCase& c : table) {
      if (!options.filters.empty() &&
          std::none_of(options.filters.begin(), options.filters.end(),
                       [&](const std::string& f) { return matches(c.name, f, options.exact); })) {
        continue;
      }
      // Checked after the filters, so a skip wins over a filter that matches the same name.
      if (std::any_of(options.skip.begin(), options.skip.end(),
                      [&](const std::string& s) { return matches(c.name, s, false); })) {
        continue;
      }
      if (options.run_ignored == RunIgnored::kOnly && !c.ignored) {
        continue;
      }
      if (options.exclude_should_fail && c.should_fail.mode != ShouldFail::kNo) {
        continue;
      }
      // Such a case stays in the selection to be reported, so it does not count as filtered out.
      const bool ignored = c.ignored && options.run_ignored == RunIgnored::kNo;
      selection.cases.push_back(SelectedCase{&c, ignored});
    }
  }
  selection.filtered_out = total - selection.cases.size();
  const auto by_name = [](const SelectedCase& a, const SelectedCase& b) {
    return a.test_case->name < b.test_case->name;
  };
  // Tables are mostly written in order already; then the sort's scratch copy of the whole
  // selection is only memory.
  if (!std::is_sorted(selection.cases.begin(), selection.cases.end(), by_name)) {
    // Stable, so cases with equal names keep their table order.
    std::stable_sort(selection.cases.begin(), selection.cases.end(), by_name);
  }
  // Shuffling the sorted list makes a seed's order independent of how distinct names were arranged
  // in the tables.
  if (shuffle_seed) {
    shuffle_cases(selection.cases, *shuffle_seed);
  }
  return selection;
}

}  // namespace harness
