#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <vector>

#include "harness/platform.h"

namespace harness::platform {

long current_thread_id() {
  return static_cast<long>(GetCurrentThreadId());
}

bool stdout_is_terminal() {
  return _isatty(_fileno(stdout)) != 0;
}

void ignore_broken_pipes() {
  // A write to a closed pipe fails with an error here; no signal ends the process.
}

void use_binary_standard_streams() {
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

std::vector<void*> return_addresses(int max) {
  std::vector<void*> frames(static_cast<std::size_t>(max));
  // Skip this function and its caller.
  const USHORT depth = CaptureStackBackTrace(2, static_cast<DWORD>(max), frames.data(), nullptr);
  frames.resize(depth);
  return frames;
}

}  // namespace harness::platform
