// Without a reader of the debug information here, a trace names each frame by its address.
#include <fmt/core.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "harness/check.h"
#include "harness/platform.h"
#include "harness/stack_trace.h"

namespace harness {
namespace {

constexpr int kMaxFrames = 64;

}  // namespace

bool stack_traces_enabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("HARNESS_BACKTRACE");  // NOLINT(concurrency-mt-unsafe)
    return value != nullptr && std::string_view(value) != "0";
  }();
  return enabled;
}

std::string format_stack_trace(const std::vector<void*>& frames) {
  std::string out = "stack backtrace:\n";
  for (std::size_t i = 0; i < frames.size(); ++i) {
    out += fmt::format("{:>4}: {}\n", i, frames[i]);
  }
  return out;
}

namespace detail {

std::vector<void*> capture_stack_if_enabled() {
  if (!stack_traces_enabled()) {
    return {};
  }
  return platform::return_addresses(kMaxFrames);
}

}  // namespace detail
}  // namespace harness
