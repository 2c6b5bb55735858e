/*
 * Charges the time a thread blocks on a process-wide mutex to a clock chosen for that thread.
 * LockWaitScope puts the clock in a thread-local pointer and restores the previous one at its end,
 * and acquire brackets its blocking lock with begin_wait and end_wait. The clock has a mutex of
 * its own, so another thread can read it during a wait.
 */
#include "harness/process_lock.h"

#include <chrono>
#include <mutex>

namespace harness {
namespace {

thread_local LockWaitClock* t_wait_clock = nullptr;

}  // namespace

std::unique_lock<std::mutex> ProcessLock::acquire() {
  // A free lock costs no clock reads.
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (lock.owns_lock()) {
    return lock;
  }
  LockWaitClock* const clock = t_wait_clock;
  if (clock != nullptr) {
    clock->begin_wait(LockWaitClock::Clock::now());
  }
  lock.lock();
  if (clock != nullptr) {
    clock->end_wait(LockWaitClock::Clock::now());
  }
  return lock;
}

std::chrono::nanoseconds LockWaitClock::waited(Clock::time_point now) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A wait still open counts up to `now`: 30 ms summed before plus a wait begun 5 ms ago gives 35
  // ms.
  return waiting_ ? waited_ + (now - wait_started_) : waited_;
}

void LockWaitClock::reset() {
  const std::lock_guard<std::mutex> lock(mutex_);
  waited_ = {};
  waiting_ = false;
}

void LockWaitClock::begin_wait(Clock::time_point now) {
  const std::lock_guard<std::mutex> lock(mutex_);
  waiting_ = true;
  wait_started_ = now;
}

void LockWaitClock::end_wait(Clock::time_point now) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (waiting_) {
    waited_ += now - wait_started_;
    waiting_ = false;
  }
}

LockWaitScope::LockWaitScope(LockWaitClock* clock) : previous_(t_wait_clock) {
  t_wait_clock = clock;
}

LockWaitScope::~LockWaitScope() {
  t_wait_clock = previous_;
}

}  // namespace harness
