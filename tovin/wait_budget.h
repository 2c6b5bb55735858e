// One allowance of time for all of a run's waiting on other processes (the home lock, a busy
// spool), so that however many things are held, the run as a whole ends within it.
#ifndef TOVIN_WAIT_BUDGET_H_
#define TOVIN_WAIT_BUDGET_H_

#include <algorithm>
#include <chrono>

namespace tovin {

class WaitBudget {
 public:
  // Starts now.
  explicit WaitBudget(std::chrono::milliseconds total)
      : until_(std::chrono::steady_clock::now() + total) {}

  // What is left of it; zero once spent, never negative. Rounded up, so that a last fraction of a
  // millisecond still allows one try rather than none.
  std::chrono::milliseconds remaining() const {
    const auto left = until_ - std::chrono::steady_clock::now();
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(left),
                    std::chrono::milliseconds(0));
  }

 private:
  std::chrono::steady_clock::time_point until_;
};

}  // namespace tovin

#endif  // TOVIN_WAIT_BUDGET_H_
