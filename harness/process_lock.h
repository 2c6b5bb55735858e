// A process-wide, non-reentrant lock for cases that change process state (environment, cwd).
// The time a case spends waiting for one is not the case's own work, so the harness leaves it out
// of every time it reports or checks.
#ifndef HARNESS_PROCESS_LOCK_H_
#define HARNESS_PROCESS_LOCK_H_

#include <chrono>
#include <mutex>

namespace harness {

class ProcessLock {
 public:
  // Not constexpr: MinGW's std::mutex has no constexpr constructor. Where it has one (glibc), a
  // global ProcessLock is still initialised before any code runs.
  ProcessLock() = default;
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  // Blocks until the lock is free. The holder releases it when destroyed, also while a failed
  // check unwinds the case, so a failing case never blocks the cases after it. A wait on a
  // thread with a LockWaitClock is added to that clock.
  [[nodiscard]] std::unique_lock<std::mutex> acquire();

 private:
  std::mutex mutex_;
};

// Sums the time one thread waited in ProcessLock::acquire, including a wait still going on, so
// that another thread (the slow-case watch) can read it at any moment.
class LockWaitClock {
 public:
  using Clock = std::chrono::steady_clock;

  LockWaitClock() = default;
  LockWaitClock(const LockWaitClock&) = delete;
  LockWaitClock& operator=(const LockWaitClock&) = delete;

  // Time waited up to `now`.
  std::chrono::nanoseconds waited(Clock::time_point now) const;
  void reset();

  void begin_wait(Clock::time_point now);
  void end_wait(Clock::time_point now);

 private:
  mutable std::mutex mutex_;
  std::chrono::nanoseconds waited_{};
  bool waiting_ = false;
  Clock::time_point wait_started_;
};

// While alive, the calling thread's waits for process locks go to `*clock` (nullptr: nowhere).
class LockWaitScope {
 public:
  explicit LockWaitScope(LockWaitClock* clock);
  ~LockWaitScope();
  LockWaitScope(const LockWaitScope&) = delete;
  LockWaitScope& operator=(const LockWaitScope&) = delete;

 private:
  LockWaitClock* previous_;
};

}  // namespace harness

#endif  // HARNESS_PROCESS_LOCK_H_
