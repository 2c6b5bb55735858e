#include "harness/case_execution.h"

#include <fmt/core.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness/capture.h"
#include "harness/check.h"
#include "harness/debug_form.h"
#include "harness/failure_report.h"
#include "harness/platform.h"
#include "harness/stack_trace.h"

namespace harness {
namespace {

std::atomic<bool> g_failed_before{false};

// The running case's closing lines, owned by execute_case's frame; each worker thread runs one case
// at a time. Only a pointer is thread_local: under MinGW, emulated TLS frees a thread's variables
// and the C++ runtime runs their destructors at thread exit in no fixed order, so a thread_local
// with a destructor may be destroyed after its storage is gone.
thread_local std::vector<std::string>* t_closing_lines = nullptr;

// Points the thread's closing lines at `*lines` while alive.
class ClosingLinesScope {
 public:
  explicit ClosingLinesScope(std::vector<std::string>* lines) : previous_(t_closing_lines) {
    t_closing_lines = lines;
  }
  ~ClosingLinesScope() { t_closing_lines = previous_; }
  ClosingLinesScope(const ClosingLinesScope&) = delete;
  ClosingLinesScope& operator=(const ClosingLinesScope&) = delete;

 private:
  std::vector<std::string>* previous_;
};

void write_case_output(const std::string& text, std::string* capture) {
  if (capture != nullptr) {
    *capture += text;
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

// Runs the function; returns how it failed, if it did.
std::optional<FailureDetails> call_case_function(const TestCase& test_case) {
  try {
    if (test_case.row_function != nullptr) {
      test_case.row_function(test_case.row);
    } else {
      test_case.function();
    }
  } catch (const Failure& failure) {
    // Failure is itself a std::exception, so this handler has to stand first, or the place and
    // stack would be lost.
    return FailureDetails{failure.message(), failure.where(), failure.stack()};
  } catch (const std::exception& error) {
    return FailureDetails{error.what(), std::nullopt, {}};
  } catch (...) {
    return FailureDetails{"unknown exception", std::nullopt, {}};
  }
  return std::nullopt;
}

// A case marked as expected to fail passes by failing (with the given text, when one is set).
void judge_expected_failure(const TestCase& test_case, const std::optional<FailureDetails>& failure,
                            CaseOutcome& outcome) {
  const ExpectedFailure& expected = test_case.should_fail;
  if (expected.mode == ShouldFail::kNo) {
    outcome.result = failure ? CaseResult::kFailed : CaseResult::kOk;
    return;
  }
  if (!failure) {
    outcome.result = CaseResult::kFailedWithNote;
    outcome.note = "test did not fail as expected";
    return;
  }
  // kYes accepts any failure. Otherwise find looks for a substring, so an empty expected text
  // would match any message too.
  if (expected.mode == ShouldFail::kYes ||
      failure->message.find(expected.message_contains) != std::string::npos) {
    outcome.result = CaseResult::kOk;
    return;
  }
  outcome.result = CaseResult::kFailedWithNote;
  outcome.note = fmt::format(
      "failure did not contain expected string\n"
      "      failure message: `{}`,\n"
      " expected substring: `{}`",
      debug_quote(failure->message), debug_quote(expected.message_contains));
}

}  // namespace

CaseOutcome execute_case(const TestCase& test_case, std::string* capture,
                         LockWaitClock* wait_clock) {
  CaseOutcome outcome;
  // Cases that are only built, never run, pass once they are built.
  if (test_case.no_run || test_case.compile_fail) {
    return outcome;
  }
  std::optional<LockWaitClock> own_clock;
  if (wait_clock == nullptr) {
    wait_clock = &own_clock.emplace();
  }
  wait_clock->reset();
  const auto start = std::chrono::steady_clock::now();
  std::optional<FailureDetails> failure;
  std::vector<std::string> closing_lines;
  {
    const ClosingLinesScope closing(&closing_lines);
    const ThreadCaptureScope scope(capture);
    const LockWaitScope waits(wait_clock);
    if (test_case.function == nullptr && test_case.row_function == nullptr) {
      failure = FailureDetails{"test case has no function", std::nullopt, {}};
    } else {
      failure = call_case_function(test_case);
    }
  }
  const auto end = std::chrono::steady_clock::now();
  outcome.duration = end - start - wait_clock->waited(end);
  if (failure) {
    const bool first = !g_failed_before.exchange(true);
    const std::string report = format_failure_report(test_case.name, platform::current_thread_id(),
                                                     *failure, first, stack_traces_enabled());
    write_case_output(report, capture);
    outcome.failure_message = failure->message;
  }
  for (const std::string& line : closing_lines) {
    write_case_output(line + '\n', capture);
  }
  judge_expected_failure(test_case, failure, outcome);
  return outcome;
}

void append_closing_line(std::string line) {
  if (t_closing_lines != nullptr) {
    t_closing_lines->push_back(std::move(line));
  }
}

}  // namespace harness
