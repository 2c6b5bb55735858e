// The default report: one line per case, "test NAME ... ok".
#include <fmt/core.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "harness/console_text.h"
#include "harness/formatters.h"

namespace harness {
namespace {

// Builds each piece of text in line_, writes it with one call and flushes at once, so progress is
// visible while later cases run. If the name goes out before the run, case_start leaves the line
// unfinished and notes the case in open_line_; case_result then adds only the outcome. Otherwise
// case_result writes the whole line. Both members change without a lock here, so calls must not
// overlap.
class PrettyFormatter final : public ReportFormatter {
 public:
  PrettyFormatter(ReportOutput& out, const FormatterSettings& settings)
      : out_(out), settings_(settings) {}

  void run_start(std::size_t case_count, std::optional<std::uint64_t> shuffle_seed) override {
    out_.write(run_start_line(case_count, shuffle_seed));
    out_.flush();
  }

  bool wants_case_start() const override { return settings_.name_before_run; }

  void case_start(const TestCase& test_case) override {
    if (!settings_.name_before_run) {
      return;
    }
    line_.clear();
    append_name(test_case);
    out_.write(line_);
    out_.flush();
    // The case is recognised by address, so case_timeout and case_result must be given this same
    // TestCase object, not a copy.
    open_line_ = &test_case;
  }

  void case_timeout(const TestCase& test_case, unsigned seconds) override {
    // The notice gets a line of its own; an open name line stays open for the result, as it
    // does around the case's own uncaptured output, so the case still has one result line.
    line_.clear();
    if (open_line_ == &test_case) {
      line_ += '\n';
    }
    line_ += fmt::format("test {} has been running for over {} seconds\n", test_case.name, seconds);
    out_.write(line_);
    out_.flush();
  }

  void case_result(const TestCase& test_case, const CaseOutcome& outcome,
                   std::string_view /*captured*/) override {
    line_.clear();
    // Without an open line for this case the name is still missing, and the full "test NAME ...
    // ok" is put together here.
    if (open_line_ != &test_case) {
      append_name(test_case);
    }
    open_line_ = nullptr;
    switch (outcome.result) {
      case CaseResult::kOk:
        line_ += colored("ok", Color::kGreen, settings_.use_color);
        break;
      case CaseResult::kFailed:
      case CaseResult::kFailedWithNote:
        line_ += colored("FAILED", Color::kRed, settings_.use_color);
        break;
      case CaseResult::kTimeLimitExceeded:
        line_ += colored("FAILED (time limit exceeded)", Color::kRed, settings_.use_color);
        break;
      case CaseResult::kIgnored:
        if (test_case.ignore_message) {
          line_ += colored(fmt::format("ignored, {}", *test_case.ignore_message), Color::kYellow,
                           settings_.use_color);
        } else {
          line_ += colored("ignored", Color::kYellow, settings_.use_color);
        }
        break;
    }
    // An ignored case did not run, so it gets no time. The test of settings_.time is also what
    // allows append_time to dereference it.
    if (settings_.time && outcome.result != CaseResult::kIgnored) {
      append_time(test_case, outcome.duration);
    }
    line_ += '\n';
    out_.write(line_);
    out_.flush();
  }

  void run_finish(const RunSummary& summary) override {
    out_.write(run_finish_text(summary, settings_.show_output, settings_.use_color));
    out_.flush();
  }

 private:
  void append_name(const TestCase& test_case) {
    line_ += "test ";
    line_ += test_case.name;
    line_ += case_mode_suffix(test_case);
    line_ += " ... ";
  }

  // The text has three decimals: 1234567890 ns becomes " <1.235s>". The critical limit is tested
  // first because a duration that reaches it normally reaches the warning limit too. With the unit
  // defaults of 50 and 100 ms, 100 ms is red, 99 ms yellow and 49 ms plain.
  void append_time(const TestCase& test_case, std::chrono::nanoseconds duration) {
    const std::string text =
        fmt::format(" <{:.3f}s>", std::chrono::duration<double>(duration).count());
    const TimeThreshold& threshold = settings_.time->threshold_for(test_case.kind);
    if (settings_.use_color && duration >= threshold.critical) {
      line_ += colored(text, Color::kRed, true);
    } else if (settings_.use_color && duration >= threshold.warn) {
      line_ += colored(text, Color::kYellow, true);
    } else {
      line_ += text;
    }
  }

  // Held by reference, so the output must outlive the formatter.
  ReportOutput& out_;
  FormatterSettings settings_;
  std::string line_;                     // reused for every line
  const TestCase* open_line_ = nullptr;  // case whose "test NAME ... " awaits its result
};

}  // namespace

std::unique_ptr<ReportFormatter> make_pretty_formatter(ReportOutput& out,
                                                       const FormatterSettings& settings) {
  return std::make_unique<PrettyFormatter>(out, settings);
}

}  // namespace harness
