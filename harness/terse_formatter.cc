// The quiet report: one character per case ('.' ok, 'F' failed, 'i' ignored), wrapped with a
// progress count so line-buffered consumers see it move.
#include <fmt/core.h>

#include <memory>
#include <string>
#include <string_view>

#include "harness/console_text.h"
#include "harness/formatters.h"

namespace harness {
namespace {

// Results on one row before the count and a line break follow; the position in the row is derived
// from done_ modulo this width.
constexpr std::size_t kMaxColumn = 88;

class TerseFormatter final : public ReportFormatter {
 public:
  // Keeps a reference to `out` but a copy of `settings`, so `out` must outlive the formatter.
  TerseFormatter(ReportOutput& out, const FormatterSettings& settings)
      : out_(out), settings_(settings) {}

  void run_start(std::size_t case_count, std::optional<std::uint64_t> shuffle_seed) override {
    total_ = case_count;
    out_.write(run_start_line(case_count, shuffle_seed));
    out_.flush();
  }

  bool wants_case_start() const override { return false; }
  void case_start(const TestCase& /*test_case*/) override {}

  void case_timeout(const TestCase& test_case, unsigned seconds) override {
    // A partly filled row is ended first, so the notice starts a line of its own. done_ stays as
    // it was: after 10 results and a notice, the next row breaks after 78 more, still at the 88th.
    std::string text = done_ % kMaxColumn != 0 ? "\n" : "";
    text += fmt::format("test {} has been running for over {} seconds\n", test_case.name, seconds);
    out_.write(text);
    out_.flush();
  }

  void case_result(const TestCase& /*test_case*/, const CaseOutcome& outcome,
                   std::string_view /*captured*/) override {
    std::string text;
    switch (outcome.result) {
      case CaseResult::kOk:
        text = colored(".", Color::kGreen, settings_.use_color);
        break;
      // The three failing results share one letter; what sets them apart is left to
      // run_finish_text.
      case CaseResult::kFailed:
      case CaseResult::kFailedWithNote:
      case CaseResult::kTimeLimitExceeded:
        text = colored("F", Color::kRed, settings_.use_color);
        break;
      case CaseResult::kIgnored:
        text = colored("i", Color::kYellow, settings_.use_color);
        break;
    }
    // Tested before done_ is raised: at the 88th of 200 results done_ is 87, so " 88/200" and a
    // line break follow the letter. A shorter last row gets no count.
    if (done_ % kMaxColumn == kMaxColumn - 1) {
      text += fmt::format(" {}/{}\n", done_ + 1, total_);
    }
    ++done_;
    out_.write(text);
    out_.flush();
  }

  void run_finish(const RunSummary& summary) override {
    out_.write(run_finish_text(summary, settings_.show_output, settings_.use_color));
    out_.flush();
  }

 private:
  ReportOutput& out_;
  FormatterSettings settings_;
  std::size_t total_ = 0;
  std::size_t done_ = 0;
};

}  // namespace

std::unique_ptr<ReportFormatter> make_terse_formatter(ReportOutput& out,
                                                      const FormatterSettings& settings) {
  return std::make_unique<TerseFormatter>(out, settings);
}

}  // namespace harness
