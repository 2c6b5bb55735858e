/*
 * Turns a command line into an exit status. run_static_tables prepares the streams, parses the
 * options and then takes one of three ways: the usage, a listing, or run_selected, which opens the
 * log, runs the cases and prints the summary. Output is checked through finish_output, so a report
 * that could not be written gives 101 even when every case passed. Reports go to standard output,
 * option errors and warnings to standard error.
 */
#include "harness/run.h"

#include <fmt/core.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/capture.h"
#include "harness/listing.h"
#include "harness/log_file.h"
#include "harness/options.h"
#include "harness/platform.h"
#include "harness/report_formatter.h"
#include "harness/report_output.h"
#include "harness/runner.h"
#include "harness/selection.h"

namespace harness {
namespace {

constexpr int kExitFailure = 101;

void print_error(std::string_view message) {
  std::fputs(fmt::format("error: {}\n", message).c_str(), stderr);
}

std::uint64_t fresh_shuffle_seed() {
  return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch() /
                                    std::chrono::nanoseconds(1));
}

std::string suite_name(std::string_view program) {
  const auto slash = program.rfind('/');
  // `out/bin/base_test` becomes `base_test`; a name without a slash is kept whole.
  return std::string(slash == std::string_view::npos ? program : program.substr(slash + 1));
}

bool use_color(ColorChoice choice, std::size_t threads) {
  switch (choice) {
    case ColorChoice::kAlways:
      return true;
    case ColorChoice::kNever:
      return false;
    case ColorChoice::kAuto:
      break;
  }
  // kAuto needs both one thread and a terminal: with 8 threads the report is plain even on a
  // terminal.
  return threads == 1 && platform::stdout_is_terminal();
}

FormatterSettings formatter_settings_for(const Options& options, const RunnerSettings& settings,
                                         std::string_view program) {
  FormatterSettings formatting;
  // With several threads, another case's line could land between a name and its result.
  formatting.name_before_run = settings.threads == 1 && !settings.capture;
  formatting.use_color = use_color(options.color, settings.threads);
  formatting.show_output = options.show_output;
  formatting.time = options.time;
  formatting.suite_name = suite_name(program);
  return formatting;
}

// Flushes before it checks, because a buffered write may fail only when it reaches the file.
int finish_output(ReportOutput& out, std::string_view what) {
  out.flush();
  if (out.failed()) {
    print_error(fmt::format("io error when {}: {}", what,
                            std::strerror(out.error())));  // NOLINT(concurrency-mt-unsafe)
    return kExitFailure;
  }
  return 0;
}

int run_selected(const Options& options, const Selection& selection,
                 std::optional<std::uint64_t> seed, std::string_view program) {
  // The log is opened before the report starts, so a path that cannot be opened ends the program
  // with no case run.
  std::optional<LogFile> log;
  if (options.logfile) {
    Result<LogFile> opened = LogFile::open(*options.logfile);
    if (!opened.ok()) {
      print_error(opened.error().message);
      return kExitFailure;
    }
    log.emplace(std::move(opened.value()));
  }

  const RunnerSettings settings = runner_settings_for(options);
  ReportOutput out(stdout);
  const auto formatter =
      make_formatter(options.format, out, formatter_settings_for(options, settings, program));
  const auto start = std::chrono::steady_clock::now();
  formatter->run_start(selection.cases.size(), seed);
  RunSummary summary;
  {
    // Destroyed at the end of this block, before run_finish prints the summary.
    std::optional<StreamCapture> capture;
    if (settings.capture) {
      capture.emplace();
    }
    summary = run_cases(selection.cases, settings, *formatter, log ? &*log : nullptr, &out);
  }
  // run_cases sees only the selected cases, so the number left out is filled in here, as is the
  // elapsed time, before the summary is printed.
  summary.filtered_out = selection.filtered_out;
  summary.elapsed = std::chrono::steady_clock::now() - start;
  formatter->run_finish(summary);

  int status = finish_output(out, "writing the report");
  // The log is finished even when the report failed, so both errors get printed.
  if (log && !log->finish()) {
    print_error(fmt::format("io error when writing the log file `{}`", *options.logfile));
    status = kExitFailure;
  }
  if (status != 0) {
    return status;
  }
  return summary.failed == 0 ? 0 : kExitFailure;
}

}  // namespace

int run_static_tables(int argc, char** argv,
                      std::initializer_list<std::span<const TestCase>> tables) {
  const std::span<const std::span<const TestCase>> cases(tables.begin(), tables.size());

  // A child that exits without reading its input must not take the test process down with it.
  platform::ignore_broken_pipes();
  platform::use_binary_standard_streams();

  const std::string_view program = argc > 0 && argv[0] != nullptr ? argv[0] : "test";
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i]);
  }
  const Result<Options> parsed = parse_options(args, EnvironmentOptions::from_process());
  if (!parsed.ok()) {
    print_error(parsed.error().message);
    return kExitFailure;
  }
  const Options& options = parsed.value();
  for (const std::string& warning : options.warnings) {
    std::fputs((warning + "\n").c_str(), stderr);
  }

  ReportOutput out(stdout);
  if (options.help) {
    out.write(usage_text(program));
    return finish_output(out, "writing the usage");
  }
  if (options.list) {
    // A listing passes no seed, even when the options hold one.
    const Selection selection = select_cases(cases, options, std::nullopt);
    write_listing(options.format, selection.cases, out);
    return finish_output(out, "listing tests");
  }

  // A given seed wins over a fresh one. It is settled once, here, so that the seed select_cases
  // works with is the one run_start receives.
  std::optional<std::uint64_t> seed = options.shuffle_seed;
  if (options.shuffle && !seed) {
    seed = fresh_shuffle_seed();
  }
  const Selection selection = select_cases(cases, options, seed);
  return run_selected(options, selection, seed, program);
}

}  // namespace harness
