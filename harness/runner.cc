#include "harness/runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "harness/case_execution.h"
#include "harness/process_lock.h"

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// How long a result may wait in the output buffer: short for a reader, long enough that quick
// cases share a flush.
constexpr auto kFlushDelay = std::chrono::milliseconds(10);
// How often the pool may grow by one worker while cases are left, and how many cases per worker
// in one step show cases so quick that another thread would only queue for the report.
constexpr auto kRampStep = std::chrono::milliseconds(2);
constexpr std::size_t kQuickCasesPerStep = 200;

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
      ReportFormatter& formatter, LogFile* log, ReportOutput* out)
      : cases_(cases),
        settings_(settings),
        formatter_(formatter),
        log_(log),
        out_(settings.capture ? out : nullptr),
        slots_(std::max<std::size_t>(1, std::min(settings.threads, cases.size()))) {
    summary_.total = cases.size();
  }

  RunSummary execute() {
    if (cases_.empty()) {
      return std::move(summary_);
    }
    // Uncaptured case output goes straight to the streams; the report must not lag behind it.
    const DeferredFlush deferred(out_);
    {
      ThreadPool pool;
      std::unique_lock<std::mutex> lock(done_mutex_);
      start_worker(pool);
      watch(pool, lock);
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
    if (finished_workers_ == started_workers_) {
      done_.notify_one();
    }
  }

  // Called with done_mutex_ held.
  void start_worker(ThreadPool& pool) {
    WorkerSlot& slot = slots_[started_workers_++];
    pool.start([this, &slot] { work(slot); });
  }

  // Called with done_mutex_ held: whether another worker could still find a case to run.
  bool wants_another_worker() const {
    return started_workers_ < slots_.size() && !stop_.load(std::memory_order_relaxed) &&
           next_.load(std::memory_order_relaxed) < cases_.size();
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
    bool ask_for_flush = false;
    {
      const std::lock_guard<std::mutex> lock(report_mutex_);
      record(test_case, outcome, captured);
      formatter_.case_result(test_case, outcome, captured);
      if (log_ != nullptr) {
        log_->record(test_case, outcome);
      }
      ask_for_flush = out_ != nullptr && out_->flush_due() && !flush_asked_;
      flush_asked_ = flush_asked_ || ask_for_flush;
    }
    // Once per batch, and outside the report lock: the watch takes that lock under done_mutex_.
    if (ask_for_flush) {
      const std::lock_guard<std::mutex> lock(done_mutex_);
      flush_at_ = Clock::now() + kFlushDelay;
      done_.notify_one();
    }
  }

  // Checked after the case has returned, so a limit never interrupts a running case. Only a
  // passing result is changed, which lets a failed case keep its own reason, and a duration equal
  // to the critical time already counts as over.
  void apply_time_limit(const TestCase& test_case, CaseOutcome& outcome) const {
    if (outcome.result == CaseResult::kOk && settings_.time && settings_.time->fail_on_critical &&
        outcome.duration >= settings_.time->threshold_for(test_case.kind).critical) {
      outcome.result = CaseResult::kTimeLimitExceeded;
    }
  }

  // Called with report_mutex_ held.
  void record(const TestCase& test_case, const CaseOutcome& outcome, const std::string& captured) {
    // Passed and ignored cases return from the switch; the three failing results break out of it
    // to reach the shared failure count and the fail-fast check.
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
      // Workers read this flag before they claim a case, so cases already claimed still finish and
      // are reported.
      stop_.store(true, std::memory_order_relaxed);
    }
  }

  // Runs on the calling thread, with done_mutex_ held, until every worker is done: adds a worker
  // each kRampStep while cases are left and are not all quick, reports slow cases and flushes the
  // report when a flush is due. Quick cases stay on one thread, where more would only queue for
  // the report; slower cases soon have every worker.
  void watch(ThreadPool& pool, std::unique_lock<std::mutex>& lock) {
    Clock::time_point next_worker_at = Clock::now() + kRampStep;
    std::size_t taken_at_last_step = 0;
    while (finished_workers_ < started_workers_) {
      Clock::time_point wake = next_slow_deadline();
      if (flush_at_) {
        wake = std::min(wake, *flush_at_);
      }
      if (wants_another_worker()) {
        wake = std::min(wake, next_worker_at);
      }
      const std::optional<Clock::time_point> flush_at = flush_at_;
      done_.wait_until(lock, wake, [this, &flush_at] {
        return finished_workers_ == started_workers_ || flush_at_ != flush_at;
      });
      const Clock::time_point now = Clock::now();
      if (now >= next_worker_at) {
        const std::size_t taken = next_.load(std::memory_order_relaxed);
        if (wants_another_worker() && finished_workers_ < started_workers_ &&
            taken - taken_at_last_step < kQuickCasesPerStep * started_workers_) {
          start_worker(pool);
        }
        taken_at_last_step = taken;
        next_worker_at = now + kRampStep;
      }
      report_slow_cases();
      if (flush_at_ && Clock::now() >= *flush_at_) {
        flush_at_.reset();
        const std::lock_guard<std::mutex> report_lock(report_mutex_);
        flush_asked_ = false;
        out_->flush_now();
      }
    }
  }

  // Defers the output's flushes for a run and flushes what is left at its end.
  class DeferredFlush {
   public:
    explicit DeferredFlush(ReportOutput* out) : out_(out) {
      if (out_ != nullptr) {
        out_->set_flush_deferred(true);
      }
    }
    ~DeferredFlush() {
      if (out_ != nullptr) {
        out_->set_flush_deferred(false);
      }
    }
    DeferredFlush(const DeferredFlush&) = delete;
    DeferredFlush& operator=(const DeferredFlush&) = delete;

   private:
    ReportOutput* out_;
  };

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
        if (out_ != nullptr) {
          out_->flush_now();  // a notice is news; it waits for no batch
        }
      }
    }
  }

  std::span<const SelectedCase> cases_;
  const RunnerSettings& settings_;
  ReportFormatter& formatter_;
  LogFile* log_;
  ReportOutput* out_;  // null: the formatter's flushes take effect at once

  std::vector<WorkerSlot> slots_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};

  std::mutex report_mutex_;  // guards formatter_, log_, out_, flush_asked_ and summary_
  RunSummary summary_;
  bool flush_asked_ = false;

  std::mutex done_mutex_;  // guards started_workers_, finished_workers_ and flush_at_
  std::condition_variable done_;
  std::size_t started_workers_ = 0;
  std::size_t finished_workers_ = 0;
  std::optional<Clock::time_point> flush_at_;
};

}  // namespace

RunnerSettings runner_settings_for(const Options& options) {
  const unsigned processors = std::thread::hardware_concurrency();
  RunnerSettings settings;
  // hardware_concurrency may return 0 when the count is unknown; one thread is used then.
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
                     ReportFormatter& formatter, LogFile* log, ReportOutput* out) {
  Run run(cases, settings, formatter, log, out);
  return run.execute();
}

}  // namespace harness
