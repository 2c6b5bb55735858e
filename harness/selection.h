// Which cases of the table run, and in what order.
#ifndef HARNESS_SELECTION_H_
#define HARNESS_SELECTION_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "harness/options.h"
#include "harness/test_case.h"

namespace harness {

struct SelectedCase {
  const TestCase* test_case = nullptr;
  bool ignored = false;  // reported as ignored instead of being run
};

struct Selection {
  std::vector<SelectedCase> cases;  // in running order
  std::size_t filtered_out = 0;
};

// Applies the filters, --skip, the ignored options and --exclude-should-fail, then sorts by name in
// byte order (and shuffles with `shuffle_seed` when given). The selection points into `table`.
Selection select_cases(std::span<const TestCase> table, const Options& options,
                       std::optional<std::uint64_t> shuffle_seed);
// The same over several tables taken as one, without copying them: a program's tables are its
// largest data, and a copy would only add to its peak memory.
Selection select_cases(std::span<const std::span<const TestCase>> tables, const Options& options,
                       std::optional<std::uint64_t> shuffle_seed);

// Reorders `cases` pseudo-randomly; the same seed always gives the same order.
void shuffle_cases(std::vector<SelectedCase>& cases, std::uint64_t seed);

}  // namespace harness

#endif  // HARNESS_SELECTION_H_
