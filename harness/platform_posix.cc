#include <execinfo.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "harness/platform.h"

namespace harness::platform {

long current_thread_id() {
  return static_cast<long>(gettid());
}

bool stdout_is_terminal() {
  return isatty(STDOUT_FILENO) == 1;
}

void ignore_broken_pipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

void use_binary_standard_streams() {
  // POSIX streams never translate line ends.
}

std::vector<void*> return_addresses(int max) {
  constexpr int kSkipped = 2;  // this function and its caller
  std::vector<void*> frames(static_cast<std::size_t>(max + kSkipped));
  const int depth = backtrace(frames.data(), max + kSkipped);
  if (depth <= kSkipped) {
    return {};
  }
  frames.resize(static_cast<std::size_t>(depth));
  frames.erase(frames.begin(), frames.begin() + kSkipped);
  return frames;
}

}  // namespace harness::platform
