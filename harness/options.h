// The command line of a test executable: parsing and checking of the harness options.
#ifndef HARNESS_OPTIONS_H_
#define HARNESS_OPTIONS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/result.h"
#include "harness/test_case.h"

namespace harness {

enum class RunIgnored { kNo, kAlso, kOnly };
enum class ReportFormat { kPretty, kTerse, kJson, kJunit };
enum class ColorChoice { kAuto, kAlways, kNever };

// When a case's execution time counts as long (shown in yellow) or too long (red, and a failure
// with --ensure-time).
struct TimeThreshold {
  std::chrono::milliseconds warn;
  std::chrono::milliseconds critical;
};

struct TimeOptions {
  bool fail_on_critical = false;  // --ensure-time
  TimeThreshold unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
  TimeThreshold integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
  TimeThreshold doc{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
  TimeThreshold unknown{std::chrono::seconds(60), std::chrono::seconds(120)};

  const TimeThreshold& threshold_for(CaseKind kind) const;
};

struct Options {
  bool help = false;
  bool list = false;
  std::vector<std::string> filters;
  bool exact = false;
  std::vector<std::string> skip;
  RunIgnored run_ignored = RunIgnored::kNo;
  bool run_tests = true;  // false with --bench alone: cases are then reported as ignored
  bool exclude_should_fail = false;
  std::optional<std::string> logfile;
  bool nocapture = false;
  bool show_output = false;
  ReportFormat format = ReportFormat::kPretty;
  ColorChoice color = ColorChoice::kAuto;
  std::optional<std::size_t> test_threads;    // from --test-threads or HARNESS_TEST_THREADS
  std::optional<TimeOptions> time;            // --report-time / --ensure-time
  std::optional<std::uint64_t> shuffle_seed;  // set when cases run in random order
  bool shuffle = false;                       // random order; the seed is chosen at run time
  bool fail_fast = false;
  std::chrono::seconds slow_after{60};  // "has been running for over" threshold
  std::vector<std::string> warnings;    // printed on standard error before anything else
};

// The harness's environment variables, read once by the caller so that parsing stays pure.
struct EnvironmentOptions {
  std::optional<std::string> test_threads;      // HARNESS_TEST_THREADS
  std::optional<std::string> nocapture;         // HARNESS_TEST_NOCAPTURE
  std::optional<std::string> shuffle;           // HARNESS_TEST_SHUFFLE
  std::optional<std::string> shuffle_seed;      // HARNESS_TEST_SHUFFLE_SEED
  std::optional<std::string> time_unit;         // HARNESS_TEST_TIME_UNIT
  std::optional<std::string> time_integration;  // HARNESS_TEST_TIME_INTEGRATION
  std::optional<std::string> time_doc;          // HARNESS_TEST_TIME_DOCTEST
  std::optional<std::string> slow_seconds;      // HARNESS_SLOW_SECONDS

  static EnvironmentOptions from_process();
};

// Parses the arguments after the program name; a failure's message is shown after "error: ".
Result<Options> parse_options(std::span<const std::string_view> args,
                              const EnvironmentOptions& env);

// The usage text for -h/--help.
std::string usage_text(std::string_view program);

}  // namespace harness

#endif  // HARNESS_OPTIONS_H_
