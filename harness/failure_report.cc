/*
 * Builds a failed case's text: a header with the source location if the failure carries one, the
 * message, then either a stack trace or the one-time hint.
 */
#include "harness/failure_report.h"

#include <fmt/core.h>

#include <string>
#include <string_view>

#include "harness/stack_trace.h"

namespace harness {

std::string format_failure_report(std::string_view case_name, long thread_id,
                                  const FailureDetails& failure, bool first_in_process,
                                  bool stack_traces) {
  std::string text;
  if (failure.where) {
    text = fmt::format("thread '{}' ({}) failed at {}:{}:{}:\n{}\n", case_name, thread_id,
                       failure.where->file, failure.where->line, failure.where->column,
                       failure.message);
  } else {
    text = fmt::format("thread '{}' ({}) failed:\n{}\n", case_name, thread_id, failure.message);
  }
  if (stack_traces) {
    // An exception that is not a check failure has no stack, so where traces are supported it adds
    // nothing here, not even the hint.
    if (!failure.stack.empty() || !stack_traces_supported()) {
      text += format_stack_trace(failure.stack);
    }
  } else if (first_in_process) {
    text += kStackTraceHint;
  }
  return text;
}

}  // namespace harness
