// Whether a run asks for stack traces: the same question whether or not the build can take them.
#include <cstdlib>
#include <string_view>

#include "harness/stack_trace.h"

namespace harness {

bool stack_traces_enabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("HARNESS_BACKTRACE");  // NOLINT(concurrency-mt-unsafe)
    return value != nullptr && std::string_view(value) != "0";
  }();
  return enabled;
}

}  // namespace harness
