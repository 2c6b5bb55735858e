#include "testkit/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "testkit/live_resources.h"

namespace testkit {
namespace {

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Runs on its own thread for the life of the program. Doing the cleanup here, and not in a
// handler, lets it take locks and touch the file system safely.
[[noreturn]] void wait_for_stop(sigset_t set) {
  int signal_number = 0;
  while (::sigwait(&set, &signal_number) != 0) {
  }
  live::end_all();
  // Die by the signal itself, so the parent sees what stopped the program.
  ::signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::raise(signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal_number);  // not reached unless the signal could not end the program
}

}  // namespace

void end_cleanly_on_stop_signals() {
  static std::once_flag started;
  std::call_once(started, [] {
    const sigset_t set = stop_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(wait_for_stop, set).detach();
  });
}

}  // namespace testkit
