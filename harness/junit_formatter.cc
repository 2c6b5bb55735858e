// The JUnit XML report that CI servers read; written whole once the run has finished.
#include <fmt/core.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "harness/formatters.h"
#include "harness/text_escape.h"

namespace harness {
namespace {

// What one result leaves behind until run_finish. The strings are copies, but test_case is a bare
// pointer, so the TestCase objects must outlive the run_finish call.
struct RecordedCase {
  const TestCase* test_case;
  CaseResult result;
  std::string message;
  std::string captured;
  std::chrono::nanoseconds duration;
};

// Attributes and element text are escaped under different contexts, so a value must pass through
// the helper that matches the place it is written to.
std::string xml_attribute(std::string_view text) {
  std::string out;
  append_xml_escaped(out, text, XmlContext::kAttribute);
  return out;
}

std::string xml_text(std::string_view text) {
  std::string out;
  append_xml_escaped(out, text, XmlContext::kText);
  return out;
}

// Gathers results in cases_ and writes nothing before run_finish, which builds the document in one
// string. The output is held by reference and must outlive the formatter; the settings are copied.
class JunitFormatter final : public ReportFormatter {
 public:
  JunitFormatter(ReportOutput& out, const FormatterSettings& settings)
      : out_(out), settings_(settings) {}

  void run_start(std::size_t case_count, std::optional<std::uint64_t> /*seed*/) override {
    // The count only sizes the vector; the tests attribute later comes from cases_.size(), the
    // results actually received.
    cases_.reserve(case_count);
  }
  bool wants_case_start() const override { return false; }
  void case_start(const TestCase& /*test_case*/) override {}
  void case_timeout(const TestCase& /*test_case*/, unsigned /*seconds*/) override {}

  void case_result(const TestCase& test_case, const CaseOutcome& outcome,
                   std::string_view captured) override {
    RecordedCase record{&test_case, outcome.result, {}, {}, outcome.duration};
    // A timeout gets fixed text. The last branch also stores failure_message for passed and
    // ignored cases, but append_case reads message only for the three failing results.
    if (outcome.result == CaseResult::kFailedWithNote) {
      record.message = outcome.note;
    } else if (outcome.result == CaseResult::kTimeLimitExceeded) {
      record.message = "time limit exceeded";
    } else {
      record.message = outcome.failure_message;
    }
    // A passing case's output is kept only with show_output. The view is copied because the record
    // is read again at the end of the run.
    if (outcome.result != CaseResult::kOk || settings_.show_output) {
      record.captured = std::string(captured);
    }
    cases_.push_back(std::move(record));
  }

  void run_finish(const RunSummary& summary) override {
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    // append_case writes failure elements and no error elements, so errors is fixed at 0. Times
    // are in seconds: 1,500,000 ns prints as 0.001500.
    doc += fmt::format(
        "<testsuite name=\"{0}\" package=\"{0}\" id=\"0\" errors=\"0\" failures=\"{1}\" "
        "tests=\"{2}\" skipped=\"{3}\" time=\"{4:.6f}\">\n",
        xml_attribute(settings_.suite_name), summary.failed, cases_.size(), summary.ignored,
        std::chrono::duration<double>(summary.elapsed).count());
    for (const RecordedCase& record : cases_) {
      append_case(doc, record);
    }
    doc += "<system-out/>\n<system-err/>\n</testsuite>\n</testsuites>\n";
    out_.write(doc);
    out_.flush();
  }

 private:
  // "a::b::c" is case "c" of class "a::b"; a name without "::" belongs to the suite.
  void append_case(std::string& doc, const RecordedCase& record) const {
    const std::string_view name = record.test_case->name;
    // The last separator counts, so outer scopes stay in the class name; the + 2 below steps over
    // both colons.
    const auto split = name.rfind("::");
    const std::string_view class_name = split == std::string_view::npos
                                            ? std::string_view(settings_.suite_name)
                                            : name.substr(0, split);
    const std::string_view case_name =
        split == std::string_view::npos ? name : name.substr(split + 2);
    doc += fmt::format("<testcase classname=\"{}\" name=\"{}\" time=\"{:.6f}\">",
                       xml_attribute(class_name), xml_attribute(case_name),
                       std::chrono::duration<double>(record.duration).count());
    switch (record.result) {
      case CaseResult::kOk:
        break;
      case CaseResult::kIgnored:
        doc += fmt::format("<skipped message=\"{}\"/>",
                           xml_attribute(record.test_case->ignore_message.value_or("ignored")));
        break;
      case CaseResult::kFailed:
      case CaseResult::kFailedWithNote:
      case CaseResult::kTimeLimitExceeded:
        doc += fmt::format("<failure type=\"assert\" message=\"{}\">{}</failure>",
                           xml_attribute(record.message), xml_text(record.message));
        break;
    }
    // Empty means that nothing was captured or that case_result did not keep it; both leave the
    // element out.
    if (!record.captured.empty()) {
      doc += fmt::format("<system-out>{}</system-out>", xml_text(record.captured));
    }
    doc += "</testcase>\n";
  }

  ReportOutput& out_;
  FormatterSettings settings_;
  std::vector<RecordedCase> cases_;
};

}  // namespace

std::unique_ptr<ReportFormatter> make_junit_formatter(ReportOutput& out,
                                                      const FormatterSettings& settings) {
  return std::make_unique<JunitFormatter>(out, settings);
}

}  // namespace harness
