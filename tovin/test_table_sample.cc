#include "tovin/test_table_sample.h"

#include <fmt/core.h>

#include <optional>

#include "testkit/system.h"
#include "testkit/text.h"

namespace tovin::testing {
namespace {

constexpr const char* kStrideVariable = "TOVIN_TEST_TABLE_STRIDE";

#if defined(__SANITIZE_THREAD__)
constexpr std::uint64_t kDefaultStride = 8;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr std::uint64_t kDefaultStride = 8;
#else
constexpr std::uint64_t kDefaultStride = 1;
#endif
#else
constexpr std::uint64_t kDefaultStride = 1;
#endif

// Read before main, while the program has one thread: cases on other threads change the
// environment under a lock that a table does not take.
const std::optional<std::string> kStrideText = testkit::sys::get_env(kStrideVariable);

// A bijective mix of the 64 bits (the finaliser of splitmix64).
std::uint64_t mixed(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

TableSample::TableSample(harness::SourceLocation where) : stride_(kDefaultStride) {
  if (!kStrideText.has_value() || kStrideText->empty()) {
    return;
  }
  const std::optional<std::uint64_t> stride = testkit::whole_number<std::uint64_t>(*kStrideText);
  if (!stride.has_value() || *stride == 0) {
    harness::fail(
        fmt::format("{} must be a whole number from 1 up (1 checks every input); it is {}",
                    kStrideVariable, *kStrideText),
        where);
  }
  stride_ = *stride;
}

bool TableSample::takes() {
  return stride_ == 1 || mixed(ordinal_++) % stride_ == 0;
}

std::string TableSample::share() const {
  return stride_ == 1 ? std::string() : fmt::format(" (one in {})", stride_);
}

}  // namespace tovin::testing
