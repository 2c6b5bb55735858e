#include "tests/resilience/watched_run.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "base/unique_fd.h"
#include "harness/check.h"
#include "tests/resilience/blocked_call.h"
#include "tests/resilience/resilience_run.h"

namespace resilience {
namespace watched_run {
namespace {

// Between two looks. A look costs a scan of /proc; a wait it should see does not end by itself,
// so a slow look on a loaded machine only finds it later.
constexpr std::chrono::milliseconds kLookInterval{1};

// A process handle that no later process can take over: a kill through it reaches that process
// or nothing.
// (By number: this C library's header declares the two calls without C linkage.)
base::UniqueFd process_handle(pid_t pid) {
  return base::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

void kill_through(const base::UniqueFd& handle) {
  if (handle) {
    ::syscall(SYS_pidfd_send_signal, handle.get(), SIGKILL, nullptr, 0);
  }
}

struct Watch {
  std::optional<testkit::Result<testkit::Output>> waited;
  std::optional<BlockedCall> blocked;
};

// Waits for `child` on a thread of its own while looking at its tree from this one.
Watch watch(testkit::RunningChild& child, const WatchedPath& obstacle) {
  // Taken before anyone can reap the child, so the kill below never reaches another process.
  // The number is read once here too: the waiter's reap clears it in `child` from its own
  // thread, so the looks below must not read it there.
  const pid_t pid = child.pid();
  const base::UniqueFd root = process_handle(pid);
  Watch seen;
  std::atomic<bool> ended{false};
  std::jthread waiter([&child, &seen, &ended] {
    seen.waited.emplace(child.wait());
    ended.store(true);
  });
  while (!ended.load()) {
    if ((seen.blocked = blocked_on(pid, obstacle))) {
      // The waiting process may be below the root (behind a runner that forks): both go, and
      // with them whatever kept the run's streams open.
      kill_through(process_handle(seen.blocked->pid));
      kill_through(root);
      break;
    }
    std::this_thread::sleep_for(kLookInterval);
  }
  waiter.join();
  return seen;
}

}  // namespace
}  // namespace watched_run

support::Output run_watched(const cases::CaseFrame& frame, support::Command command,
                            const std::filesystem::path& obstacle, std::string_view what) {
  command.deadline(kRunLimit);
  frame.record(command);
  testkit::Result<testkit::RunningChild> started = command.start();
  HARNESS_CHECK_MSG(started.ok(), "{}: {}: {}", what, support::kHookIdleLabel,
                    started.ok() ? std::string() : harness::debug_form(started.error()));
  watched_run::Watch seen = watched_run::watch(started.value(), WatchedPath(obstacle));
  HARNESS_CHECK_MSG(!seen.blocked.has_value(), "{}: tovin waited on it: {}; so it was killed", what,
                    seen.blocked ? describe(*seen.blocked) : std::string());
  HARNESS_CHECK_MSG(seen.waited->ok(), "{}: {}: cannot wait for the run", what,
                    support::kHookIdleLabel);
  support::Output output = std::move(seen.waited->value());
  HARNESS_CHECK_MSG(!output.timed_out, "{}: still running after {} s, so it was killed", what,
                    std::chrono::duration_cast<std::chrono::seconds>(kRunLimit).count());
  return output;
}

}  // namespace resilience
