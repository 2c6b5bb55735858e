#include "tovin/test_table_sample.h"

#include <bitset>
#include <cstddef>

#include "harness/harness.h"
#include "tovin/test_registry.h"

namespace tovin::table_sample {
namespace {

HARNESS_CASE_SCOPE(table_sample::tests);

// What a table of inputs over every byte in each of sixteen places takes: everything at stride 1;
// at stride 8 about an eighth, and far more than the 32 distinct bytes a sampler by remainder would
// take in every place alike.
HARNESS_CASE(takes_a_share_spread_over_the_table) {
  struct Case {
    std::uint64_t stride;
    std::size_t least_taken;
    std::size_t most_taken;
    std::size_t least_distinct_bytes;
  };
  constexpr Case kCases[] = {{1, 4096, 4096, 256}, {8, 400, 640, 200}};
  for (const Case& c : kCases) {
    testing::TableSample sample(c.stride);
    std::size_t taken = 0;
    std::bitset<256> bytes;
    for (int place = 0; place < 16; ++place) {
      for (int byte = 0; byte < 256; ++byte) {
        if (sample.takes()) {
          ++taken;
          bytes.set(static_cast<std::size_t>(byte));
        }
      }
    }
    HARNESS_CHECK_MSG(taken >= c.least_taken && taken <= c.most_taken, "stride {}: took {} of 4096",
                      c.stride, taken);
    HARNESS_CHECK_MSG(bytes.count() >= c.least_distinct_bytes,
                      "stride {}: only {} distinct bytes taken", c.stride, bytes.count());
    HARNESS_CHECK_EQ(sample.share(), std::string(c.stride == 1 ? "" : " (one in 8)"), "stride {}",
                     c.stride);
  }
}

}  // namespace
}  // namespace tovin::table_sample

namespace tovin::testing {

std::span<const harness::TestCase> table_sample_cases() {
  static constexpr harness::TestCase kCases[] = {
      table_sample::takes_a_share_spread_over_the_table_case,
  };
  return kCases;
}

}  // namespace tovin::testing
