// The text a failed case leaves in its output: which thread failed where, and why.
#ifndef HARNESS_FAILURE_REPORT_H_
#define HARNESS_FAILURE_REPORT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/check.h"

namespace harness {

// Added after the first failure of a process when stack traces are off.
inline constexpr std::string_view kStackTraceHint =
    "note: for a stack trace with each failure, run again with HARNESS_BACKTRACE=1\n";

struct FailureDetails {
  std::string message;
  std::optional<SourceLocation> where;  // absent for exceptions that are not check failures
  std::vector<void*> stack;             // empty unless stack traces are enabled
};

// "thread 'NAME' (TID) failed at FILE:LINE:COL:\nMESSAGE\n", then a stack trace when enabled, or,
// for the first failure of the process, the hint that names the variable enabling one.
std::string format_failure_report(std::string_view case_name, long thread_id,
                                  const FailureDetails& failure, bool first_in_process,
                                  bool stack_traces);

}  // namespace harness

#endif  // HARNESS_FAILURE_REPORT_H_
