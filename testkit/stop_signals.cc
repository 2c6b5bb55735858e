/*
 * Starts the stop-request watcher with live::end_all as its clean-up, once per program.
 */
#include "testkit/stop_signals.h"

#include <mutex>

#include "testkit/live_resources.h"
#include "testkit/system.h"

namespace testkit {

void end_cleanly_on_stop_signals() {
  static std::once_flag started;
  std::call_once(started, [] { sys::watch_stop_requests(&live::end_all); });
}

}  // namespace testkit
