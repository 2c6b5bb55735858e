/*
 * Decodes a raw wait status on demand with the wait macros; code(), signal() and the debug form
 * all read the same stored int.
 */
#include "testkit/exit_status.h"

#include <fmt/core.h>
#include <sys/wait.h>

#include <cstring>

namespace testkit {

ExitStatus ExitStatus::exited(int code) {
  // Builds the status word of a normal exit, with the code in bits 8 to 15: 3 becomes 0x300, and
  // 256 wraps to 0 as it would in exit().
  return ExitStatus((code & 0xFF) << 8);
}

bool ExitStatus::success() const {
  return WIFEXITED(wait_status_) && WEXITSTATUS(wait_status_) == 0;
}

int ExitStatus::code() const {
  return WIFEXITED(wait_status_) ? WEXITSTATUS(wait_status_) : -1;
}

std::optional<int> ExitStatus::signal() const {
  if (WIFSIGNALED(wait_status_)) {
    return WTERMSIG(wait_status_);
  }
  return std::nullopt;
}

std::string debug_form_adl(const ExitStatus& status) {
  if (const auto signal = status.signal()) {
    // Null for a number without an abbreviation, such as a real-time signal, which then shows as
    // SIG?.
    const char* abbrev = sigabbrev_np(*signal);
    return fmt::format("ExitStatus(ExitStatus(signal: {} (SIG{})))", *signal,
                       abbrev != nullptr ? abbrev : "?");
  }
  if (status.code() >= 0) {
    return fmt::format("ExitStatus(ExitStatus({}))", status.code());
  }
  return "ExitStatus(ExitStatus(unknown))";
}

}  // namespace testkit
