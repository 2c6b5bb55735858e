// The harness's room on POSIX systems. The one Linux-only call (gettid) has a portable path
// beside it, which a PROJECT_PORTABLE_POSIX build takes on Linux too.
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <vector>

#include "harness/platform.h"

#if defined(__linux__) && !defined(PROJECT_PORTABLE_POSIX)
#define HARNESS_PLATFORM_LINUX 1
#endif

namespace harness::platform {

long current_thread_id() {
#if defined(HARNESS_PLATFORM_LINUX)
  return static_cast<long>(gettid());
#elif defined(__APPLE__)
  std::uint64_t id = 0;
  pthread_threadid_np(nullptr, &id);
  return static_cast<long>(id);
#else
  // No system-wide thread id: a number of our own, given to each thread the first time it asks,
  // is just as good at telling the threads of one report apart.
  static std::atomic<long> next{1};
  thread_local const long id = next.fetch_add(1);
  return id;
#endif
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
