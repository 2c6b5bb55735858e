/*
 * Runs small static tables through run_cases and checks what comes back: the summary, the order of
 * formatter events, the reported durations and how often each case function ran. Case functions
 * report through globals, because a plain function pointer carries no state. Each test therefore
 * takes g_counter_lock first, resets the globals it reads, builds fresh settings, runs, and
 * compares only after run_cases has returned. The last test runs run_cases on a second thread, so
 * that the test itself can hold up the case through g_gate.
 */
#include "harness/runner.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "harness/case_subject.h"
#include "harness/harness.h"
#include "harness/tests/unit_test_registry.h"

namespace harness {
namespace runner_test {
namespace {

// Counts calls per case; the runner's own cases run in parallel with these, so each case below
// owns its counters through the lock.
ProcessLock g_counter_lock;
// Slot N belongs to counted<N> or counted_failing<N>. Atomic because pool workers add to the slots
// at the same time; the size matches the largest table here, and smaller tables use the first few
// slots.
std::array<std::atomic<int>, 40> g_calls{};

// Each N makes a separate function without arguments, which is the form TestCase::function takes,
// so the slot is fixed at compile time.
template <int N>
void counted() {
  g_calls[N].fetch_add(1);
}

template <int N>
void counted_failing() {
  // Counted before the failure, so the call shows in g_calls even though the case does not finish
  // normally.
  g_calls[N].fetch_add(1);
  HARNESS_FAIL("case {} fails", N);
}

// Expands the sequence into one entry per number: 0, 1, 2 gives counted<0>, counted<1>,
// counted<2>. The entries share one name, so only the counters tell them apart.
template <int... N>
constexpr std::array<TestCase, sizeof...(N)> counted_table(std::integer_sequence<int, N...>) {
  return {case_subject("counted", counted<N>)...};
}

// Remembers the order of events it was given.
class RecordingFormatter final : public ReportFormatter {
 public:
  void run_start(std::size_t, std::optional<std::uint64_t>) override {}
  // The start events are part of what the tests count and compare, so they have to be asked for.
  bool wants_case_start() const override { return true; }
  // The vectors need no lock of their own: run_cases makes these calls under one lock, and the
  // tests read them after the run has ended.
  void case_start(const TestCase& c) override { events.push_back("start " + std::string(c.name)); }
  void case_timeout(const TestCase& c, unsigned) override {
    events.push_back("slow " + std::string(c.name));
  }
  void case_result(const TestCase& c, const CaseOutcome& o, std::string_view) override {
    // Whatever is neither ok nor ignored is written as "failed", so a case failed for its time
    // looks the same here as one whose check failed.
    events.push_back(std::string(o.result == CaseResult::kOk        ? "ok "
                                 : o.result == CaseResult::kIgnored ? "ignored "
                                                                    : "failed ") +
                     std::string(c.name));
    // One entry per result, in result order. The indexes do not line up with `events`, which holds
    // the starts as well.
    durations.push_back(o.duration);
  }
  void run_finish(const RunSummary&) override {}

  std::vector<std::string> events;
  std::vector<std::chrono::nanoseconds> durations;
};

// Skips select_cases on purpose: table order stays, nothing is filtered and no case is marked
// ignored. The result points into `table`, which must outlive it.
std::vector<SelectedCase> selected(std::span<const TestCase> table) {
  std::vector<SelectedCase> cases;
  for (const TestCase& c : table) {
    cases.push_back(SelectedCase{&c, false});
  }
  return cases;
}

// Has to stand before the first HARNESS_CASE, which looks up harness_case_scope where it is used;
// later cases are then named "runner::" and the function.
HARNESS_CASE_SCOPE(runner);

HARNESS_CASE(every_case_runs_once_whatever_the_thread_count) {
  const auto hold = g_counter_lock.acquire();
  static constexpr auto kTable = counted_table(std::make_integer_sequence<int, 40>());
  const std::vector<SelectedCase> cases = selected(kTable);
  // One worker, fewer workers than cases, and at 64 more workers than the 40 cases.
  for (const std::size_t threads : {1U, 3U, 16U, 64U}) {
    // Reset for each thread count; otherwise the second round would find 2 in each slot.
    for (auto& calls : g_calls) {
      calls = 0;
    }
    RecordingFormatter formatter;
    RunnerSettings settings;
    settings.threads = threads;
    const RunSummary summary = run_cases(cases, settings, formatter, nullptr);
    HARNESS_CHECK_EQ(summary.passed, 40u, "passed with {} threads", threads);
    HARNESS_CHECK_EQ(formatter.events.size(), 80u, "start and result per case");
    // A total of 40 could hide one case run twice and another left out; the separate counters
    // would show it.
    for (std::size_t i = 0; i < g_calls.size(); ++i) {
      HARNESS_CHECK_EQ(g_calls[i].load(), 1, "calls of case {} with {} threads", i, threads);
    }
  }
}

HARNESS_CASE(fail_fast_stops_taking_cases_after_a_failure) {
  const auto hold = g_counter_lock.acquire();
  for (auto& calls : g_calls) {
    calls = 0;
  }
  static constexpr TestCase kTable[] = {
      case_subject("a", counted<0>),
      case_subject("b", counted_failing<1>),
      case_subject("c", counted<2>),
  };
  RecordingFormatter formatter;
  RunnerSettings settings;
  // The thread count stays at its default of 1. With more workers, "c" could already have started
  // when "b" fails, and neither its counter nor the event list would be predictable.
  settings.fail_fast = true;
  const RunSummary summary = run_cases(selected(kTable), settings, formatter, nullptr);
  HARNESS_CHECK_EQ(summary.failed, 1u, "failed");
  HARNESS_CHECK_EQ(summary.failures.size(), 1u, "failure recorded");
  HARNESS_CHECK_EQ(g_calls[2].load(), 0, "the case after the failure never ran");
  // "c" has no event at all: it is neither started nor reported as ignored.
  HARNESS_CHECK_MSG(
      formatter.events == (std::vector<std::string>{"start a", "ok a", "start b", "failed b"}),
      "events: {}", fmt::join(formatter.events, ", "));
}

HARNESS_CASE(benchmark_mode_and_time_limits_change_results) {
  const auto hold = g_counter_lock.acquire();
  for (auto& calls : g_calls) {
    calls = 0;
  }
  static constexpr TestCase kTable[] = {case_subject("a", counted<0>)};
  RecordingFormatter formatter;
  RunnerSettings settings;
  settings.run_tests = false;
  RunSummary summary = run_cases(selected(kTable), settings, formatter, nullptr);
  HARNESS_CHECK_EQ(summary.ignored, 1u, "reported as ignored");
  HARNESS_CHECK_EQ(g_calls[0].load(), 0, "not run");

  settings.run_tests = true;
  TimeOptions time;
  time.fail_on_critical = true;
  // With both limits at zero, even a case that only adds to a counter is over its critical time.
  time.unit = TimeThreshold{std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
  settings.time = time;
  summary = run_cases(selected(kTable), settings, formatter, nullptr);
  // The case function itself succeeds, so this failure can come only from the time check.
  HARNESS_CHECK_EQ(summary.failed, 1u, "over its critical time");
  HARNESS_CHECK_EQ(summary.time_failures.size(), 1u, "listed as a time failure");
}

// Slow cases, counting how many run at once.
std::atomic<int> g_running{0};
// Highest value g_running has reached. Only this one is reset between rounds, since each case
// takes its own count out of g_running again.
std::atomic<int> g_most_running{0};

void slow_counted() {
  const int now = g_running.fetch_add(1) + 1;
  int most = g_most_running.load();
  // A failed exchange loads the current maximum into `most`, and the test is made again. With now
  // = 3 and most = 2, if another thread stores 4 first, `most` becomes 4 and the loop ends without
  // lowering it.
  while (now > most && !g_most_running.compare_exchange_weak(most, now)) {
  }
  // Keeps the case counted long enough for others to overlap with it and for the pool to grow.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  g_running.fetch_sub(1);
}

// The pool starts small and grows while cases take time, up to the thread count and no further.
HARNESS_CASE(slow_cases_get_every_thread_and_no_more) {
  const auto hold = g_counter_lock.acquire();
  static constexpr TestCase kTable[] = {
      case_subject("s0", slow_counted), case_subject("s1", slow_counted),
      case_subject("s2", slow_counted), case_subject("s3", slow_counted),
      case_subject("s4", slow_counted), case_subject("s5", slow_counted),
      case_subject("s6", slow_counted), case_subject("s7", slow_counted),
  };
  for (const std::size_t threads : {1U, 4U}) {
    g_most_running = 0;
    RecordingFormatter formatter;
    RunnerSettings settings;
    settings.threads = threads;
    const RunSummary summary = run_cases(selected(kTable), settings, formatter, nullptr);
    HARNESS_CHECK_EQ(summary.passed, 8u, "passed with {} threads", threads);
    // Equality checks both directions: a lower number means the pool did not grow to its limit, a
    // higher one that it went past it.
    HARNESS_CHECK_EQ(g_most_running.load(), static_cast<int>(threads), "most at once");
  }
}

// Cases that first wait for a lock the test holds, then work for a while.
struct WaitingCase {
  std::chrono::milliseconds wait;  // how long the test holds the gate after the run starts
  std::chrono::milliseconds work;  // how long the case works once it has the gate
};

// A ProcessLock and not a plain mutex, because waiting for this kind of lock is what the runner
// has to leave out of a case's time.
ProcessLock g_gate;
// Hands the row to wait_then_work, whose only argument is an index. Written before the run's
// thread is created, so that thread sees it.
const WaitingCase* g_waiting_case = nullptr;

void wait_then_work(std::size_t) {
  const auto hold = g_gate.acquire();
  std::this_thread::sleep_for(g_waiting_case->work);
}

// Runs one waiting case with `settings` while the test holds the gate for the case's wait.
RecordingFormatter run_waiting_case(const WaitingCase& row, const RunnerSettings& settings,
                                    RunSummary& summary) {
  g_waiting_case = &row;
  TestCase c = case_subject("waits", nullptr);
  c.row_function = wait_then_work;
  const std::vector<SelectedCase> cases{SelectedCase{&c, false}};
  RecordingFormatter formatter;
  {
    // Taken before the thread starts, so the case cannot get through the gate early.
    auto gate = g_gate.acquire();
    std::thread run([&] { summary = run_cases(cases, settings, formatter, nullptr); });
    std::this_thread::sleep_for(row.wait);
    // Must come before the join: the case needs the gate to finish, so joining first would wait
    // forever. The join in turn comes before `c`, `cases` and `formatter` go out of use.
    gate.unlock();
    run.join();
  }
  return formatter;
}

// A case's time is its own work: the wait for a process lock is in no time the runner reports,
// checks against a critical time, or watches for the slow-case notice.
HARNESS_CASE(a_wait_for_a_process_lock_is_left_out_of_the_case_time) {
  using std::chrono::milliseconds;
  const auto hold = g_counter_lock.acquire();
  struct Row {
    WaitingCase waiting;
    std::chrono::seconds slow_after;
    bool over_critical;  // the critical time is 150 ms
  };
  static constexpr Row kRows[] = {
      {{milliseconds(0), milliseconds(40)}, std::chrono::seconds(60), false},
      {{milliseconds(400), milliseconds(0)}, std::chrono::seconds(60), false},
      {{milliseconds(400), milliseconds(40)}, std::chrono::seconds(60), false},
      {{milliseconds(0), milliseconds(250)}, std::chrono::seconds(60), true},
      {{milliseconds(1300), milliseconds(0)}, std::chrono::seconds(1), false},
  };
  // Waiting 400 ms and working 40 ms would count as 440 ms, over the 150 ms limit, if the wait
  // were included. The 250 ms of work must fail by itself. The 1300 ms wait outlasts the
  // one-second slow limit and must still give no notice.
  for (const Row& row : kRows) {
    RunnerSettings settings;
    TimeOptions time;
    time.fail_on_critical = true;
    time.unit = TimeThreshold{milliseconds(100), milliseconds(150)};
    settings.time = time;
    settings.slow_after = row.slow_after;
    RunSummary summary;
    const RecordingFormatter formatter = run_waiting_case(row.waiting, settings, summary);
    const auto took = std::chrono::duration_cast<milliseconds>(formatter.durations.at(0));
    const std::string label =
        fmt::format("wait {} ms, work {} ms", row.waiting.wait.count(), row.waiting.work.count());
    // sleep_for never sleeps less than asked, which gives the lower bound. The 100 ms above it
    // allow for scheduling: 40 ms of work may be reported as 40 to 139 ms.
    HARNESS_CHECK_MSG(took >= row.waiting.work && took < row.waiting.work + milliseconds(100),
                      "{}: reported {} ms", label, took.count());
    HARNESS_CHECK_EQ(summary.time_failures.size(), row.over_critical ? 1u : 0u, "{}", label);
    // The whole list is compared, so a "slow waits" event would fail the check too.
    HARNESS_CHECK_MSG(
        formatter.events == (std::vector<std::string>{
                                "start waits", row.over_critical ? "failed waits" : "ok waits"}),
        "{}: events {}", label, fmt::join(formatter.events, ", "));
  }
}

// Defining a case does not register it: one left out of this table is missing from runner_cases().
constexpr TestCase kCases[] = {
    every_case_runs_once_whatever_the_thread_count_case,
    fail_fast_stops_taking_cases_after_a_failure_case,
    benchmark_mode_and_time_limits_change_results_case,
    a_wait_for_a_process_lock_is_left_out_of_the_case_time_case,
    slow_cases_get_every_thread_and_no_more_case,
};

}  // namespace
}  // namespace runner_test

std::span<const TestCase> testing::runner_cases() {
  return runner_test::kCases;
}

}  // namespace harness
