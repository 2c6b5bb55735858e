// The forms a run's report can take (pretty, terse, JSON events, JUnit XML) behind one interface.
// The runner calls a formatter under its report lock, one event at a time.
#ifndef HARNESS_REPORT_FORMATTER_H_
#define HARNESS_REPORT_FORMATTER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/case_execution.h"
#include "harness/options.h"
#include "harness/report_output.h"
#include "harness/test_case.h"

namespace harness {

struct NamedOutput {
  std::string_view name;
  std::string output;
};

// Everything the end of a report needs.
struct RunSummary {
  std::size_t total = 0;
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t measured = 0;
  std::size_t filtered_out = 0;
  std::vector<NamedOutput> failures;       // failed cases and their captured output
  std::vector<NamedOutput> time_failures;  // cases over their critical time (--ensure-time)
  std::vector<NamedOutput> successes;      // kept with --show-output only
  std::chrono::nanoseconds elapsed{};
};

class ReportFormatter {
 public:
  virtual ~ReportFormatter() = default;

  virtual void run_start(std::size_t case_count, std::optional<std::uint64_t> shuffle_seed) = 0;
  // Whether case_start does anything; the runner skips the call (and its lock) otherwise.
  virtual bool wants_case_start() const = 0;
  virtual void case_start(const TestCase& test_case) = 0;
  virtual void case_timeout(const TestCase& test_case, unsigned seconds) = 0;
  virtual void case_result(const TestCase& test_case, const CaseOutcome& outcome,
                           std::string_view captured) = 0;
  virtual void run_finish(const RunSummary& summary) = 0;
};

struct FormatterSettings {
  // Write "test NAME ... " before the case runs, so that what an uncaptured case prints stands
  // after its name (one thread with --no-capture); the result then completes that line.
  bool name_before_run = false;
  bool use_color = false;
  bool show_output = false;
  std::optional<TimeOptions> time;  // report execution times
  std::string suite_name;           // JUnit suite and default class name
};

std::unique_ptr<ReportFormatter> make_formatter(ReportFormat format, ReportOutput& out,
                                                const FormatterSettings& settings);

}  // namespace harness

#endif  // HARNESS_REPORT_FORMATTER_H_
