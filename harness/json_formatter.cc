// The JSON report: one self-contained JSON object per line and event, for tools.
#include <fmt/core.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "harness/formatters.h"
#include "utf8/json_escape.h"

namespace harness {
namespace {

// Whole nanoseconds become fractional seconds: 1250000000 gives 1.25.
double seconds(std::chrono::nanoseconds duration) {
  return std::chrono::duration<double>(duration).count();
}

// Each event builds its full line in line_ and finishes with emit, so an object is written in one
// piece. No counts are kept between events; the closing line takes them from the summary.
class JsonFormatter final : public ReportFormatter {
 public:
  JsonFormatter(ReportOutput& out, const FormatterSettings& settings)
      : out_(out), settings_(settings) {}

  void run_start(std::size_t case_count, std::optional<std::uint64_t> shuffle_seed) override {
    // In a format string "{{" is one literal brace. The object stays open here so that the seed
    // can still be added before the closing brace.
    line_ = fmt::format(R"({{ "type": "suite", "event": "started", "test_count": {})", case_count);
    if (shuffle_seed) {
      line_ += fmt::format(R"(, "shuffle_seed": {})", *shuffle_seed);
    }
    line_ += " }\n";
    emit();
  }

  // A started event is a line of its own, so it never has to wait for the result to complete it.
  bool wants_case_start() const override { return true; }

  void case_start(const TestCase& test_case) override {
    line_ = R"({ "type": "test", "event": "started", "name": ")";
    // Names and captured text go through the escaper, since a quote or newline in them would break
    // the object or the line.
    utf8::append_json_escaped(line_, test_case.name);
    line_ += "\" }\n";
    emit();
  }

  void case_timeout(const TestCase& test_case, unsigned /*seconds*/) override {
    line_ = R"({ "type": "test", "event": "timeout", "name": ")";
    utf8::append_json_escaped(line_, test_case.name);
    line_ += "\" }\n";
    emit();
  }

  void case_result(const TestCase& test_case, const CaseOutcome& outcome,
                   std::string_view captured) override {
    // Covers kFailed, kFailedWithNote and kTimeLimitExceeded alike; the latter two are told apart
    // by a field added further down.
    std::string_view event = "failed";
    if (outcome.result == CaseResult::kOk) {
      event = "ok";
    } else if (outcome.result == CaseResult::kIgnored) {
      event = "ignored";
    }
    line_ = R"({ "type": "test", "name": ")";
    utf8::append_json_escaped(line_, test_case.name);
    line_ += fmt::format(R"(", "event": "{}")", event);
    // An ignored case did not run, so it has no time to show.
    if (settings_.time && outcome.result != CaseResult::kIgnored) {
      line_ += fmt::format(R"(, "exec_time": {})", seconds(outcome.duration));
    }
    // A passed case shows its output only on request, other results whenever there is some.
    const bool show = outcome.result != CaseResult::kOk || settings_.show_output;
    if (show && !captured.empty()) {
      line_ += R"(, "stdout": ")";
      utf8::append_json_escaped(line_, captured);
      line_ += '"';
    }
    // At most one of these fields is added; a plain kFailed gets none of them.
    if (outcome.result == CaseResult::kTimeLimitExceeded) {
      line_ += R"(, "reason": "time limit exceeded")";
    } else if (outcome.result == CaseResult::kFailedWithNote) {
      line_ += R"(, "message": ")";
      utf8::append_json_escaped(line_, outcome.note);
      line_ += '"';
    } else if (outcome.result == CaseResult::kIgnored && test_case.ignore_message) {
      line_ += R"(, "message": ")";
      utf8::append_json_escaped(line_, *test_case.ignore_message);
      line_ += '"';
    }
    line_ += " }\n";
    emit();
  }

  void run_finish(const RunSummary& summary) override {
    // The newline sits in an ordinary literal because a raw one would keep the backslash and the
    // "n" as two characters.
    line_ = fmt::format(
        R"({{ "type": "suite", "event": "{}", "passed": {}, "failed": {}, "ignored": {}, )"
        R"("measured": {}, "filtered_out": {}, "exec_time": {} }})"
        "\n",
        summary.failed == 0 ? "ok" : "failed", summary.passed, summary.failed, summary.ignored,
        summary.measured, summary.filtered_out, seconds(summary.elapsed));
    emit();
  }

 private:
  void emit() {
    out_.write(line_);
    // Flushed after each event, so that a tool reading along sees it without waiting for the run
    // to end.
    out_.flush();
  }

  // Borrowed, so the output has to outlive the formatter; the settings below are a copy.
  ReportOutput& out_;
  FormatterSettings settings_;
  // Overwritten at the start of each event, so nothing carries over from the line before.
  std::string line_;
};

}  // namespace

std::unique_ptr<ReportFormatter> make_json_formatter(ReportOutput& out,
                                                     const FormatterSettings& settings) {
  return std::make_unique<JsonFormatter>(out, settings);
}

}  // namespace harness
