/*
 * Tests execute_case by running small subject cases through it and checking the outcome and the
 * text left in a capture string. The subject bodies pass, fail a check or throw, and case_of wraps
 * them with the failure they are expected to show. Further cases cover the source position
 * recorded for a case, rows passed to a row function, and closing lines when one case runs inside
 * another. The tests call execute_case directly, so a subject's failure stays in its returned
 * outcome and does not fail the surrounding test. The table at the end gives the cases to the test
 * registry.
 */
#include "harness/case_execution.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "harness/case_subject.h"
#include "harness/harness.h"
#include "harness/tests/unit_test_registry.h"

namespace harness {
namespace case_execution_test {
namespace {

void body_passes() {}
void body_fails() {
  HARNESS_FAIL("broke: {}", "expected part");
}
void body_throws_runtime_error() {
  throw std::runtime_error("io trouble");
}
// An int is not a std::exception, so this reaches the catch-all handler, which has no text to take
// from it and reports "unknown exception".
void body_throws_int() {
  throw 7;
}

// With the defaults the subject expects to pass, so a failure gives kFailed and no note.
TestCase case_of(void (*fn)(), ShouldFail mode = ShouldFail::kNo, std::string_view text = {}) {
  TestCase c = case_subject("exec_subject", fn);
  c.should_fail = ExpectedFailure{mode, text};
  return c;
}

HARNESS_CASE_SCOPE(case_execution);

HARNESS_CASE(failures_are_reported_into_the_capture) {
  struct Case {
    void (*fn)();
    std::string_view header;   // the report's first line, after the thread number
    std::string_view message;  // failure_message and the report's second line
  };
  // Only a failed check carries a source location, hence "failed at" with the file in the first
  // row and a bare "failed:" for the two plain throws.
  constexpr Case kCases[] = {
      {body_fails, "failed at harness/case_execution_test.cc:", "broke: expected part"},
      {body_throws_runtime_error, "failed:\n", "io trouble"},
      {body_throws_int, "failed:\n", "unknown exception"},
  };
  for (const Case& c : kCases) {
    // Starts non-empty to show that the report is appended to what the capture already holds.
    std::string captured = "earlier output\n";
    const CaseOutcome outcome = execute_case(case_of(c.fn), &captured);
    HARNESS_CHECK(outcome.result == CaseResult::kFailed);
    HARNESS_CHECK_EQ(outcome.failure_message, std::string(c.message), "failure message");
    HARNESS_CHECK_MSG(captured.starts_with("earlier output\nthread 'exec_subject' ("),
                      "report does not follow the output: {:?}", captured);
    // The thread number between the parentheses varies from run to run, so the text before it and
    // the text after it are matched separately.
    HARNESS_CHECK_MSG(captured.find(std::string(") ") + std::string(c.header)) != std::string::npos,
                      "header {:?} missing in {:?}", c.header, captured);
    HARNESS_CHECK_MSG(captured.find(std::string(c.message) + "\n") != std::string::npos,
                      "message missing in {:?}", captured);
  }
  std::string captured;
  const CaseOutcome ok = execute_case(case_of(body_passes), &captured);
  HARNESS_CHECK(ok.result == CaseResult::kOk);
  HARNESS_CHECK_EQ(captured, std::string(), "a passing case adds nothing");
}

HARNESS_CASE(expected_failures_pass_only_when_they_fail_as_told) {
  struct Case {  // NOLINT(clang-analyzer-optin.performance.Padding): reads in table order
    void (*fn)();
    ShouldFail mode;
    std::string_view text;
    CaseResult result;
    std::string_view note;
  };
  // kYes accepts whatever failure occurs, while kYesWithMessage looks for the text as a substring:
  // "trouble" is found in "io trouble", but "other" is not in "broke: expected part". A body that
  // passes gets the same note in both modes.
  constexpr Case kCases[] = {
      {body_fails, ShouldFail::kYes, {}, CaseResult::kOk, ""},
      {body_throws_int, ShouldFail::kYes, {}, CaseResult::kOk, ""},
      {body_fails, ShouldFail::kYesWithMessage, "expected part", CaseResult::kOk, ""},
      {body_throws_runtime_error, ShouldFail::kYesWithMessage, "trouble", CaseResult::kOk, ""},
      {body_passes,
       ShouldFail::kYes,
       {},
       CaseResult::kFailedWithNote,
       "test did not fail as expected"},
      {body_passes, ShouldFail::kYesWithMessage, "x", CaseResult::kFailedWithNote,
       "test did not fail as expected"},
      {body_fails, ShouldFail::kYesWithMessage, "other", CaseResult::kFailedWithNote,
       "failure did not contain expected string\n"
       "      failure message: `\"broke: expected part\"`,\n"
       " expected substring: `\"other\"`"},
  };
  for (const Case& c : kCases) {
    std::string captured;
    const CaseOutcome outcome = execute_case(case_of(c.fn, c.mode, c.text), &captured);
    HARNESS_CHECK_EQ(static_cast<int>(outcome.result), static_cast<int>(c.result),
                     "result for expected text {:?}", c.text);
    HARNESS_CHECK_EQ(outcome.note, std::string(c.note), "note for expected text {:?}", c.text);
  }
}

HARNESS_CASE(cases_that_are_not_run_pass_without_calling) {
  // The body would fail if called, so a kOk result shows that no_run returns before the call.
  TestCase c = case_subject("built_only", body_fails);
  c.no_run = true;
  std::string captured;
  HARNESS_CHECK(execute_case(c, &captured).result == CaseResult::kOk);
  // A case with neither function is reported as a failure instead of calling through a null
  // pointer.
  TestCase empty = case_subject("no_function", nullptr);
  HARNESS_CHECK(execute_case(empty, &captured).result == CaseResult::kFailed);
}

// A case defined the one way cases are: the macro stands at the start of this line.
HARNESS_CASE(defined_in_place) {}

void row_fails_unless_even(std::size_t row) {
  HARNESS_CHECK_MSG(row % 2 == 0, "row {} is odd", row);
}

HARNESS_CASE(cases_name_their_place_and_rows_reach_their_function) {
  HARNESS_CHECK_EQ(defined_in_place_case.name, std::string_view("case_execution::defined_in_place"),
                   "the file's scope, then the function's name");
  HARNESS_CHECK_EQ(defined_in_place_case.source_file, std::string_view(__FILE__), "file");
  HARNESS_CHECK_EQ(defined_in_place_case.start_line, __LINE__ - 10U, "line");
  // Columns count from 1: the 13 characters before the name plus the literal's terminating null
  // give 14, and the 16-letter name then ends at 30. The line check above relies on its exact
  // distance of 10 lines from defined_in_place, so adding or removing a line between them means
  // changing that number.
  HARNESS_CHECK_EQ(defined_in_place_case.start_col, unsigned{sizeof("HARNESS_CASE(")}, "column");
  HARNESS_CHECK_EQ(defined_in_place_case.end_col, defined_in_place_case.start_col + 16, "end");
  std::string captured;
  HARNESS_CHECK(execute_case(defined_in_place_case, &captured).result == CaseResult::kOk);
  // The line check must stay directly below this definition, since it expects a distance of one.
  constexpr TestCase even = row_case("even", row_fails_unless_even, 4);
  HARNESS_CHECK_EQ(even.start_line, __LINE__ - 1U, "a row's line");
  HARNESS_CHECK_EQ(even.start_col, unsigned{sizeof("  constexpr TestCase even = row_case(\"")},
                   "a row's column is its name's");
  HARNESS_CHECK_EQ(even.end_col, even.start_col + 4, "a row's name spans its text");
  HARNESS_CHECK(execute_case(even, &captured).result == CaseResult::kOk);
  const CaseOutcome odd = execute_case(row_case("odd", row_fails_unless_even, 7), &captured);
  HARNESS_CHECK_EQ(odd.failure_message, std::string("row 7 is odd"), "the row reaches the case");
}

void body_closes_then_fails() {
  append_closing_line("kept: inner");
  HARNESS_FAIL("inner broke");
}

// Case functions are plain function pointers and cannot capture a local, so the inner output
// reaches the test through this global.
std::string g_inner_capture;

// Runs a case of its own in the middle, as a test of the harness does.
void body_closes_around_a_nested_case() {
  // Added before the nested run, so the outer line is already waiting when the inner case writes
  // its own; it must still be there once the inner case ends.
  append_closing_line("kept: outer");
  g_inner_capture.clear();
  (void)execute_case(case_of(body_closes_then_fails), &g_inner_capture);
}

// A case's closing lines end its own output, after its failure report, and a case run inside
// another neither takes nor shows the outer one's lines.
HARNESS_CASE(closing_lines_end_their_own_case_only) {
  std::string outer;
  const CaseOutcome outcome = execute_case(case_of(body_closes_around_a_nested_case), &outer);
  HARNESS_CHECK(outcome.result == CaseResult::kOk);
  // Exact equality also shows that the inner case's report and closing line did not leak into the
  // outer capture.
  HARNESS_CHECK_EQ(outer, std::string("kept: outer\n"), "outer case output");
  HARNESS_CHECK_MSG(g_inner_capture.find("inner broke\n") != std::string::npos &&
                        g_inner_capture.ends_with("kept: inner\n"),
                    "inner output not report then line: {:?}", g_inner_capture);
  HARNESS_CHECK_MSG(g_inner_capture.find("outer") == std::string::npos,
                    "outer line in the inner case: {:?}", g_inner_capture);
}

// A new case must be listed here to be handed out. defined_in_place is left out because it only
// serves as a subject for the position checks.
constexpr TestCase kCases[] = {
    failures_are_reported_into_the_capture_case,
    closing_lines_end_their_own_case_only_case,
    expected_failures_pass_only_when_they_fail_as_told_case,
    cases_that_are_not_run_pass_without_calling_case,
    cases_name_their_place_and_rows_reach_their_function_case,
};

}  // namespace
}  // namespace case_execution_test

std::span<const TestCase> testing::case_execution_cases() {
  return case_execution_test::kCases;
}

}  // namespace harness
