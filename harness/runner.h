// Runs the selected cases on a fixed pool of worker threads and reports each result as it
// arrives. The calling thread watches for cases that run too long.
#ifndef HARNESS_RUNNER_H_
#define HARNESS_RUNNER_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

#include "harness/log_file.h"
#include "harness/options.h"
#include "harness/report_formatter.h"
#include "harness/report_output.h"
#include "harness/selection.h"

namespace harness {

struct RunnerSettings {
  std::size_t threads = 1;
  bool capture = true;
  bool keep_success_output = false;  // --show-output
  bool fail_fast = false;
  bool run_tests = true;                // false: every case is reported as ignored
  std::optional<TimeOptions> time;      // fail cases over their critical time when it says so
  std::chrono::seconds slow_after{60};  // when "has been running for over" is reported
};

// What the options ask of the runner; threads default to one per processor.
RunnerSettings runner_settings_for(const Options& options);

// Runs `cases` in order (several at once with several threads). Calls the formatter's case_start,
// case_timeout and case_result under one lock; run_start and run_finish are the caller's.
// `log` may be null. The summary's elapsed time and filtered_out count are the caller's too.
// With `out` (the formatter's output, may be null) and output captured, the formatter's flushes
// are batched: what it writes reaches the reader within a few milliseconds, not per case.
RunSummary run_cases(std::span<const SelectedCase> cases, const RunnerSettings& settings,
                     ReportFormatter& formatter, LogFile* log, ReportOutput* out = nullptr);

}  // namespace harness

#endif  // HARNESS_RUNNER_H_
