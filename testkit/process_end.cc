/*
 * Polls the system layer until a process has ended or a steady-clock deadline passes.
 */
#include "testkit/process_end.h"

#include <thread>

namespace testkit {

bool has_ended(sys::ProcessId pid) {
  return sys::has_ended(pid);
}

bool ends_within(sys::ProcessId pid, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  // The process is checked before the clock, so even a zero limit gets one look.
  while (!has_ended(pid)) {
    if (std::chrono::steady_clock::now() >= give_up) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace testkit
