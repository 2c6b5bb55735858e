// Stack traces for a build whose target has no libdw (the cross builds): none are taken, and a
// failure report asked for one says so in a line of its own.
#include <string>
#include <vector>

#include "harness/check.h"
#include "harness/stack_trace.h"

namespace harness {

bool stack_traces_supported() {
  return false;
}

std::string format_stack_trace(const std::vector<void*>& /*frames*/) {
  return "stack backtrace: not available (this build has no libdw to read one)\n";
}

namespace detail {

std::vector<void*> capture_stack_if_enabled() {
  return {};
}

}  // namespace detail
}  // namespace harness
