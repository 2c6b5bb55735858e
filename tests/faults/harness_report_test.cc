/*
 * Feeds hand-written console reports to parse_report and hands the sections it finds to
 * failure_message, as a caller reading a real run would. The first case covers a failing run with
 * line ends and a hint that are easy to cut wrongly; the second covers a passing run and calls
 * failure_message directly on short texts. The expected values are read off the literal reports,
 * so a change to the report text means changing them too.
 */
#include "tests/faults/harness_report.h"

#include <array>
#include <string>

#include "harness/harness.h"
#include "tests/faults/faults_test_tables.h"

namespace faults_test {
namespace harness_report_test {
namespace {

// A report as the harness prints it: two failures, the first one with the stack-trace hint, a
// multi-line message and a message that itself ends with a line end.
constexpr std::string_view kReport =
    "\n"
    "running 3 tests\n"
    "test alpha ... FAILED\n"
    "test beta ... ok\n"
    "test gamma ... FAILED\n"
    "\n"
    "failures:\n"
    "\n"
    "---- alpha stdout ----\n"
    "NOTE: something the case printed\n"
    "thread 'alpha' (2) failed at tests/cases.cc:10:5:\n"
    "reason missing required substring: \"x\"\n"
    "full reason:\n"
    "line one\n"
    "\n"
    "line three\n"
    "note: for a stack trace with each failure, run again with HARNESS_BACKTRACE=1\n"
    "\n"
    "---- gamma stdout ----\n"
    "thread 'gamma' (3) failed at tests/cases.cc:20:5:\n"
    "got: x\n"
    "\n"
    "\n"
    "\n"
    "failures:\n"
    "    alpha\n"
    "    gamma\n"
    "\n"
    "test result: FAILED. 1 passed; 2 failed; 0 ignored; 0 measured; 13 filtered out; finished in "
    "0.05s\n"
    "\n";

HARNESS_CASE_SCOPE(harness_report);

HARNESS_CASE(reads_verdicts_sections_and_summary) {
  const faults::Report report = faults::parse_report(kReport);
  // Agrees with the summary of the same report: 1 passed and 2 failed make 3, while the 13
  // filtered out are not part of the running count.
  HARNESS_CHECK_EQ(report.running, std::optional<long>(3), "running line");
  HARNESS_CHECK_EQ(report.verdicts.size(), std::size_t{3}, "verdict lines");
  HARNESS_CHECK_EQ(report.verdicts.at("alpha"), std::string("FAILED"), "alpha");
  HARNESS_CHECK_EQ(report.verdicts.at("beta"), std::string("ok"), "beta");
  // The list comes from the indented names after the second "failures:" line, not from the verdict
  // lines.
  HARNESS_CHECK_EQ(report.failure_list.size(), std::size_t{2}, "closing failures list");
  HARNESS_CHECK(report.summary.has_value());
  HARNESS_CHECK(!report.summary->ok);
  HARNESS_CHECK_EQ(report.summary->passed, 1L, "passed");
  HARNESS_CHECK_EQ(report.summary->failed, 2L, "failed");
  HARNESS_CHECK_EQ(report.summary->filtered_out, 13L, "filtered out");

  // The printed NOTE line precedes the thread line and so is not part of the message, while the
  // blank line in the middle must survive.
  HARNESS_CHECK_EQ(faults::failure_message(report.failure_output.at("alpha"), "alpha"),
                   std::optional<std::string>("reason missing required substring: \"x\"\nfull "
                                              "reason:\nline one\n\nline three"),
                   "multi-line message without the hint");
  // Four line ends follow "got: x" in the report. The last belongs to the closing "failures:"
  // marker, the third is dropped with the section and the second by failure_message, so the
  // message keeps the first.
  HARNESS_CHECK_EQ(faults::failure_message(report.failure_output.at("gamma"), "gamma"),
                   std::optional<std::string>("got: x\n"), "message ending in a line end");
}

HARNESS_CASE(reads_a_passing_run_and_the_short_failure_line) {
  // Uses the singular "1 test", and has no "failures:" line, so parse_report returns before it
  // looks for sections.
  const faults::Report report = faults::parse_report(
      "\nrunning 1 test\ntest only ... ok\n\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 "
      "measured; 15 filtered out; finished in 0.00s\n\n");
  HARNESS_CHECK_EQ(report.running, std::optional<long>(1), "running line");
  HARNESS_CHECK(report.summary.has_value() && report.summary->ok);
  HARNESS_CHECK(report.failure_output.empty() && report.failure_list.empty());

  // Only the text up to the quote after the name is fixed, so the thread number that alpha and
  // gamma carry may be missing.
  HARNESS_CHECK_EQ(
      faults::failure_message("thread 'only' failed at a.cc:1:2:\nbad optional access\n", "only"),
      std::optional<std::string>("bad optional access"), "line without a thread number");
  // A failure line that names another case yields nothing rather than that case's message.
  HARNESS_CHECK_EQ(faults::failure_message("thread 'other' failed at a.cc:1:2:\nx\n", "only"),
                   std::optional<std::string>(), "another case's failure line");
}

// Both cases must be listed here to be part of the span returned below.
constexpr std::array kCases = {
    reads_verdicts_sections_and_summary_case,
    reads_a_passing_run_and_the_short_failure_line_case,
};

}  // namespace
}  // namespace harness_report_test

std::span<const harness::TestCase> harness_report_tests() {
  return harness_report_test::kCases;
}

}  // namespace faults_test
