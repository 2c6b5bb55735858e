/*
 * Renders an ExitStatus for messages, asking for the signal before the code.
 */
#include "testkit/exit_status.h"

#include <fmt/core.h>

#include "testkit/system.h"

namespace testkit {

std::string debug_form_adl(const ExitStatus& status) {
  // killed_by() stores code -1, so testing the code first would show a killed child as unknown.
  if (const auto signal = status.signal()) {
    return fmt::format("ExitStatus(ExitStatus(signal: {} ({})))", *signal,
                       sys::signal_name(*signal));
  }
  if (status.code() >= 0) {
    return fmt::format("ExitStatus(ExitStatus({}))", status.code());
  }
  // No signal and a negative code, as exited(-1) gives.
  return "ExitStatus(ExitStatus(unknown))";
}

}  // namespace testkit
