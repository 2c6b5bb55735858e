#include "harness/runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "harness/case_execution.h"
#include "harness/process_lock.h"

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// What one worker is running, for the slow-case watch.
struct WorkerSlot {
  std::mutex mutex;
  const TestCase* running = nullptr;
  Clock::time_point started;
  bool reported_slow = false;
  LockWaitClock waits;  // the running case's waits for process locks, not part of its time

  // How long the running case has worked by `now`.
  Clock::duration busy(Clock::time_point now) const { return now - started - waits.waited(now); }
};

// Joins every thread when the pool goes out of scope, also while an exception unwinds.
class ThreadPool {
 public:
  ThreadPool() = default;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool() {
    for (std::thread& t : threads_) {
      if (t.joinable()) {
        t.join();
      }
    }
  }
  template <typename Fn>
  void start(Fn fn) {
    threads_.emplace_back(std::move(fn));
  }

 private:
  std::vector<std::thread> threads_;
};

class Run {
 public:
  Run(std::span<const SelectedCase> cases, const RunnerSettings& settings,
      ReportFormatter& formatter, LogFile* log)
      : cases_(cases),
        settings_(settings),
        formatter_(formatter),
        log_(log),
        slots_(std::max<std::size_t>(1, std::min(settings.threads, cases.size()))) {
    summary_.total = cases.size();
  }

  RunSummary execute() {
    if (cases_.empty()) {
      return std::move(summary_);
    }
    {
      ThreadPool pool;
      for (WorkerSlot& slot : slots_) {
        pool.start([this, &slot] { work(slot); });
      }
      watch_for_slow_cases();
    }
    return std::move(summary_);
  }

 private:
  void work(WorkerSlot& slot) {
    std::string captured;  // reused from case to case
    while (!stop_.load(std::memory_order_relaxed)) {
      const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
      if (index >= cases_.size()) {
        break;
      }
      run_one(cases_[index], slot, captured);
    }
    const std::lock_guard<std::mutex> lock(done_mutex_);
    ++finished_workers_;
    if (finished_workers_ == slots_.size()) {
      done_.notify_one();
    }
  }

  void run_one(const SelectedCase& selected, WorkerSlot& slot, std::string& captured) {
    const TestCase& test_case = *selected.test_case;
    if (formatter_.wants_case_start()) {
      const std::lock_guard<std::mutex> lock(report_mutex_);
      formatter_.case_start(test_case);
    }
    captured.clear();
    CaseOutcome outcome;
    if (selected.ignored || !settings_.run_tests) {
      outcome.result = CaseResult::kIgnored;
    } else {
      {
        const std::lock_guard<std::mutex> lock(slot.mutex);
        slot.running = &test_case;
        slot.started = Clock::now();
        slot.reported_slow = false;
      }
      outcome = execute_case(test_case, settings_.capture ? &captured : nullptr, &slot.waits);
      {
        const std::lock_guard<std::mutex> lock(slot.mutex);
        slot.running = nullptr;
      }
      apply_time_limit(test_case, outcome);
    }
    const std::lock_guard<std::mutex> lock(report_mutex_);
    record(test_case, outcome, captured);
    formatter_.case_result(test_case, outcome, captured);
    if (log_ != nullptr) {
      log_->record(test_case, outcome);
    }
  }

  void apply_time_limit(const TestCase& test_case, CaseOutcome& outcome) const {
    if (outcome.result == CaseResult::kOk && settings_.time && settings_.time->fail_on_critical &&
        outcome.duration >= settings_.time->threshold_for(test_case.kind).critical) {
      outcome.result = CaseResult::kTimeLimitExceeded;
    }
  }

  // Called with report_mutex_ held.
  void record(const TestCase& test_case, const CaseOutcome& outcome, const std::string& captured) {
    switch (outcome.result) {
      case CaseResult::kOk:
        ++summary_.passed;
        if (settings_.keep_success_output) {
          summary_.successes.push_back(NamedOutput{test_case.name, captured});
        }
        return;
      case CaseResult::kIgnored:
        ++summary_.ignored;
        return;
      case CaseResult::kFailed:
        summary_.failures.push_back(NamedOutput{test_case.name, captured});
        break;
      case CaseResult::kFailedWithNote:
        summary_.failures.push_back(
            NamedOutput{test_case.name, captured + "note: " + outcome.note + "\n"});
        break;
      case CaseResult::kTimeLimitExceeded:
        summary_.time_failures.push_back(NamedOutput{test_case.name, captured});
        break;
    }
    ++summary_.failed;
    if (settings_.fail_fast) {
      stop_.store(true, std::memory_order_relaxed);
    }
  }

  // Runs on the calling thread until every worker is done. Sleeps until the earliest moment a
  // running case can cross the threshold, so it costs nothing while cases are quick.
  void watch_for_slow_cases() {
    std::unique_lock<std::mutex> lock(done_mutex_);
    while (finished_workers_ < slots_.size()) {
      done_.wait_until(lock, next_slow_deadline(),
                       [this] { return finished_workers_ == slots_.size(); });
      report_slow_cases();
    }
  }

  Clock::time_point next_slow_deadline() {
    const Clock::time_point now = Clock::now();
    Clock::time_point deadline = now + settings_.slow_after;
    for (WorkerSlot& slot : slots_) {
      const std::lock_guard<std::mutex> lock(slot.mutex);
      if (slot.running != nullptr && !slot.reported_slow) {
        deadline = std::min(deadline, now + (settings_.slow_after - slot.busy(now)));
      }
    }
    return deadline;
  }

  void report_slow_cases() {
    const Clock::time_point now = Clock::now();
    for (WorkerSlot& slot : slots_) {
      // Holding the slot keeps the case's result from being reported before its notice.
      const std::lock_guard<std::mutex> lock(slot.mutex);
      if (slot.running != nullptr && !slot.reported_slow &&
          slot.busy(now) >= settings_.slow_after) {
        slot.reported_slow = true;
        const std::lock_guard<std::mutex> report_lock(report_mutex_);
        formatter_.case_timeout(*slot.running, static_cast<unsigned>(settings_.slow_after.count()));
      }
    }
  }

  std::span<const SelectedCase> cases_;
  const RunnerSettings& settings_;
  ReportFormatter& formatter_;
  LogFile* log_;

  std::vector<WorkerSlot> slots_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};

  std::mutex report_mutex_;  // guards formatter_, log_ and summary_
  RunSummary summary_;

  std::mutex done_mutex_;
  std::condition_variable done_;
  std::size_t finished_workers_ = 0;
};

}  // namespace

RunnerSettings runner_settings_for(const Options& options) {
  const unsigned processors = std::thread::hardware_concurrency();
  RunnerSettings settings;
  settings.threads = options.test_threads.value_or(processors == 0 ? 1 : processors);
  settings.capture = !options.nocapture;
  settings.keep_success_output = options.show_output;
  settings.fail_fast = options.fail_fast;
  settings.run_tests = options.run_tests;
  settings.time = options.time;
  settings.slow_after = options.slow_after;
  return settings;
}

RunSummary run_cases(std::span<const SelectedCase> cases, const RunnerSettings& settings,
                     ReportFormatter& formatter, LogFile* log) {
  Run run(cases, settings, formatter, log);
  return run.execute();
}

}  // namespace harness
