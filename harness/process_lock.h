// A process-wide, non-reentrant lock for cases that change process state (environment, cwd).
#ifndef HARNESS_PROCESS_LOCK_H_
#define HARNESS_PROCESS_LOCK_H_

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
  // check unwinds the case, so a failing case never blocks the cases after it.
  [[nodiscard]] std::unique_lock<std::mutex> acquire() {
    return std::unique_lock<std::mutex>(mutex_);
  }

 private:
  std::mutex mutex_;
};

}  // namespace harness

#endif  // HARNESS_PROCESS_LOCK_H_
