// Running one case: its function, its captured output, and what the result means given what the
// case expects of itself.
#ifndef HARNESS_CASE_EXECUTION_H_
#define HARNESS_CASE_EXECUTION_H_

#include <chrono>
#include <string>

#include "harness/process_lock.h"
#include "harness/test_case.h"

namespace harness {

enum class CaseResult { kOk, kFailed, kFailedWithNote, kIgnored, kTimeLimitExceeded };

struct CaseOutcome {
  CaseResult result = CaseResult::kOk;
  std::string note;             // kFailedWithNote: why the result does not count as expected
  std::string failure_message;  // the first failed check's message or the exception's text
  std::chrono::nanoseconds duration{};  // without the time spent waiting for process locks
};

// Calls the case's function. Its stream output and, on failure, the failure report go to *capture;
// with capture == nullptr they go straight to the process's standard output and error. The
// case's waits for process locks on its own thread go to *wait_clock (reset first), a clock of its
// own when that is null, and are left out of the outcome's duration.
CaseOutcome execute_case(const TestCase& test_case, std::string* capture,
                         LockWaitClock* wait_clock = nullptr);

// Adds a line that ends the running case's output, after its failure report when it fails: for
// what a case's clean-up wants read last (where it kept its files, say). Called on the case's own
// thread; lines of a case that is not running are dropped.
void append_closing_line(std::string line);

}  // namespace harness

#endif  // HARNESS_CASE_EXECUTION_H_
