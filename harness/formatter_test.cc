// The report forms, fed events directly and read back from memory.
#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "harness/case_subject.h"
#include "harness/harness.h"
#include "harness/report_formatter.h"
#include "harness/tests/unit_test_registry.h"
#include "harness/tests/xml_check.h"
#include "testkit/json_text.h"

namespace harness {
namespace formatter_test {
namespace {

// Gives the descriptors a function to point at; the tests feed events to the formatters directly,
// so no case body ever runs.
void noop() {}

// The `::` matters to the JUnit test, which expects this name split into class `suite` and name
// `passes`.
const TestCase kPass = case_subject("suite::passes", noop);
// No `::` here, so JUnit falls back to the suite name as class; `<&>` must survive XML escaping
// and stay as it is in the pretty and JSON forms.
const TestCase kFail = case_subject("fails <&>", noop);
const TestCase kIgnored = ignored(case_subject("skipped", noop), "slow");
constexpr TestCase should_fail_case() {
  TestCase c = case_subject("must_fail", noop);
  c.should_fail.mode = ShouldFail::kYes;
  return c;
}
const TestCase kMustFail = should_fail_case();

// Only kFailed gets a message. Its quotes and `<` would break an XML attribute if they were
// written unescaped.
CaseOutcome outcome(CaseResult result, std::chrono::milliseconds took = {}) {
  CaseOutcome o;
  o.result = result;
  o.duration = took;
  if (result == CaseResult::kFailed) {
    o.failure_message = "left \"a\" < right";
  }
  return o;
}

// Must agree with the three results that feed() sends: 1 passed + 1 failed + 1 ignored = 3. The
// filtered-out count keeps its default, which the JSON test reads back as 0.
RunSummary summary_of_three() {
  RunSummary s;
  s.total = 3;
  s.passed = 1;
  s.failed = 1;
  s.ignored = 1;
  s.failures = {{kFail.name, "out\x01put\n"}};
  s.elapsed = std::chrono::milliseconds(20);
  return s;
}

// Feeds the same three results to a formatter.
void feed(ReportFormatter& f, bool with_starts) {
  f.run_start(3, std::nullopt);
  for (const TestCase* c : {&kPass, &kFail, &kIgnored}) {
    // Start events go only to a formatter that asks for them, so a caller passing true still sends
    // none to the pretty form when names are not written before runs.
    if (with_starts && f.wants_case_start()) {
      f.case_start(*c);
    }
    // Cases are told apart by address, which works because the loop walks pointers to the same
    // constants.
    const CaseResult r = c == &kPass   ? CaseResult::kOk
                         : c == &kFail ? CaseResult::kFailed
                                       : CaseResult::kIgnored;
    // Each result takes 250 ms, which the JUnit test reads back as "0.250000". Only the failed
    // case carries output, and its control byte and newline test the escaping.
    f.case_result(*c, outcome(r, std::chrono::milliseconds(250)),
                  c == &kFail ? "out\x01put\n" : "");
  }
  f.run_finish(summary_of_three());
}

HARNESS_CASE_SCOPE(formatter);

HARNESS_CASE(pretty_lines_with_and_without_names_before_runs) {
  for (const bool name_before_run : {false, true}) {
    ReportOutput out(nullptr);
    FormatterSettings settings;
    settings.name_before_run = name_before_run;
    auto f = make_formatter(ReportFormat::kPretty, out, settings);
    HARNESS_CHECK_EQ(f->wants_case_start(), name_before_run, "start lines only when asked");
    feed(*f, true);
    // With no slow notice between start and result, both settings must give the same lines. Only
    // the beginning is compared, so the blocks after "failures:" are not pinned here.
    HARNESS_CHECK_MSG(out.text().starts_with("\nrunning 3 tests\n"
                                             "test suite::passes ... ok\n"
                                             "test fails <&> ... FAILED\n"
                                             "test skipped ... ignored, slow\n"
                                             "\nfailures:\n"),
                      "report was {:?}", out.text());
  }
}

// A slow notice never gives a case a second result line, whether or not its name was written
// before it ran.
HARNESS_CASE(pretty_marks_modes_times_and_slow_notices) {
  struct Row {
    bool name_before_run;
    std::string_view expected;
  };
  // Without early names, the notice is a whole line and the result line repeats the name. With
  // them, the name's line is still open when the notice comes, so it is ended first and the result
  // follows as a bare "ok".
  constexpr Row kRows[] = {
      {false,
       "test must_fail has been running for over 60 seconds\n"
       "test must_fail - should fail ... ok <1.250s>\n"
       "test suite::passes ... FAILED (time limit exceeded) <0.003s>\n"},
      {true,
       "test must_fail - should fail ... \n"
       "test must_fail has been running for over 60 seconds\n"
       "ok <1.250s>\n"
       "test suite::passes ... FAILED (time limit exceeded) <0.003s>\n"},
  };
  for (const Row& row : kRows) {
    ReportOutput out(nullptr);
    FormatterSettings settings;
    // Having time options set is what brings durations into the result lines: 1250 ms shows as
    // <1.250s>.
    settings.time = TimeOptions{};
    settings.name_before_run = row.name_before_run;
    auto f = make_formatter(ReportFormat::kPretty, out, settings);
    f->case_start(kMustFail);
    f->case_timeout(kMustFail, 60);
    f->case_result(kMustFail, outcome(CaseResult::kOk, std::chrono::milliseconds(1250)), "");
    // This case gets no case_start, so even with names written before runs its result line has to
    // supply the name itself.
    f->case_result(kPass, outcome(CaseResult::kTimeLimitExceeded, std::chrono::milliseconds(3)),
                   "");
    HARNESS_CHECK_EQ(out.text(), std::string(row.expected), "names before runs: {}",
                     row.name_before_run);
  }
}

HARNESS_CASE(terse_prints_a_character_per_case_and_wraps) {
  ReportOutput out(nullptr);
  auto f = make_formatter(ReportFormat::kTerse, out, {});
  f->run_start(90, std::nullopt);
  for (int i = 0; i < 90; ++i) {
    f->case_result(kPass, outcome(i == 5 ? CaseResult::kFailed : CaseResult::kOk), "");
  }
  // A row holds 88 characters, here 5 dots, the F for index 5 and 82 dots, and ends with the count
  // so far. The other two of the 90 cases open the next row, which stays unfinished because
  // run_finish is never called.
  const std::string expected =
      "\nrunning 90 tests\n" + std::string(5, '.') + "F" + std::string(82, '.') + " 88/90\n..";
  HARNESS_CHECK_EQ(out.text(), expected, "terse progress");
}

HARNESS_CASE(json_events_parse_line_by_line) {
  ReportOutput out(nullptr);
  FormatterSettings settings;
  auto f = make_formatter(ReportFormat::kJson, out, settings);
  feed(*f, true);
  std::vector<testkit::JsonReading> events;
  std::size_t start = 0;
  while (start < out.text().size()) {
    const auto end = out.text().find('\n', start);
    // Every event, the last included, has to end in a newline; without one the search finds
    // nothing and the check fails.
    HARNESS_CHECK(end != std::string::npos);
    const std::string line = out.text().substr(start, end - start);
    // Parsing each line by itself proves that no event spans two lines, although the captured
    // output contains a newline.
    events.push_back(testkit::read_json(line));
    HARNESS_CHECK_MSG(events.back().is_json(), "not JSON ({}): {}", events.back().error, line);
    start = end + 1;
  }
  // Starts and results alternate after the suite start: index 0 is the suite start, 1 and 2 the
  // passing case, 3 and 4 the failing one, 5 and 6 the ignored one, 7 the suite end. The indexes
  // below depend on this order.
  HARNESS_CHECK_EQ(events.size(), 8u, "suite start, 3 starts, 3 results, suite end");
  HARNESS_CHECK_EQ(events[0].integer("test_count"), 3, "test_count");
  HARNESS_CHECK_EQ(events[4].string("name"), std::string("fails <&>"), "name");
  HARNESS_CHECK_EQ(events[4].string("event"), std::string("failed"), "failed event");
  HARNESS_CHECK_EQ(events[4].string("stdout"), std::string("out\x01put\n"),
                   "captured output survives escaping");
  HARNESS_CHECK_EQ(events[6].string("message"), std::string("slow"), "ignore reason");
  HARNESS_CHECK_EQ(events[7].string("event"), std::string("failed"), "suite result");
  HARNESS_CHECK_EQ(events[7].integer("filtered_out"), 0, "filtered out");
}

HARNESS_CASE(junit_document_is_well_formed_and_complete) {
  ReportOutput out(nullptr);
  FormatterSettings settings;
  settings.suite_name = "demo&suite";
  auto f = make_formatter(ReportFormat::kJunit, out, settings);
  feed(*f, false);
  auto parsed = testing::parse_xml(out.text());
  // The parser returns either an error text or the root element. HARNESS_FAIL throws, so the
  // std::get below is reached only with an element.
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    HARNESS_FAIL("not well formed: {}\n{}", *error, out.text());
  }
  const auto& root = std::get<testing::XmlElement>(parsed);
  HARNESS_CHECK_EQ(root.name, std::string("testsuites"), "root");
  const auto suites = root.children_named("testsuite");
  HARNESS_CHECK_EQ(suites.size(), 1u, "one suite");
  const auto& suite = *suites[0];
  HARNESS_CHECK_EQ(suite.attributes.at("name"), std::string("demo&suite"), "suite name");
  HARNESS_CHECK_EQ(suite.attributes.at("tests"), std::string("3"), "tests");
  HARNESS_CHECK_EQ(suite.attributes.at("failures"), std::string("1"), "failures");
  HARNESS_CHECK_EQ(suite.attributes.at("skipped"), std::string("1"), "skipped");
  const auto cases = suite.children_named("testcase");
  HARNESS_CHECK_EQ(cases.size(), 3u, "three cases");
  HARNESS_CHECK_EQ(cases[0]->attributes.at("classname"), std::string("suite"), "class from ::");
  HARNESS_CHECK_EQ(cases[0]->attributes.at("name"), std::string("passes"), "name after ::");
  HARNESS_CHECK_EQ(cases[0]->attributes.at("time"), std::string("0.250000"), "time");
  HARNESS_CHECK_EQ(cases[1]->attributes.at("classname"), std::string("demo&suite"), "suite class");
  const auto failure = cases[1]->children_named("failure");
  HARNESS_CHECK_EQ(failure.size(), 1u, "failure element");
  HARNESS_CHECK_EQ(failure[0]->attributes.at("message"), std::string("left \"a\" < right"),
                   "failure message");
  // XML 1.0 cannot carry the byte 0x01 even as a character reference, so U+FFFD (EF BF BD in
  // UTF-8) is expected in its place; JSON, in contrast, gives the byte back unchanged.
  HARNESS_CHECK_EQ(cases[1]->children_named("system-out")[0]->text,
                   std::string("out\xEF\xBF\xBDput\n"), "captured output");
  HARNESS_CHECK_EQ(cases[2]->children_named("skipped").size(), 1u, "skipped element");
}

// formatter_cases() hands out just this array, so a new case in this suite must also be added here
// under its name with `_case` appended.
constexpr TestCase kCases[] = {
    pretty_lines_with_and_without_names_before_runs_case,
    pretty_marks_modes_times_and_slow_notices_case,
    terse_prints_a_character_per_case_and_wraps_case,
    json_events_parse_line_by_line_case,
    junit_document_is_well_formed_and_complete_case,
};

}  // namespace
}  // namespace formatter_test

// The span points into a constant with static storage, so it stays valid for the whole run.
std::span<const TestCase> testing::formatter_cases() {
  return formatter_test::kCases;
}

}  // namespace harness
