/*
 * Compares the console text with whole expected strings, so one changed space or newline fails a
 * case. The entries and summaries are made by hand and passed straight to the functions, without a
 * run taking place. The cases are collected in an array that is handed out as a span.
 */
#include "harness/console_text.h"

#include <chrono>
#include <string>

#include "harness/harness.h"
#include "harness/tests/unit_test_registry.h"

namespace harness {
namespace console_text_test {
namespace {

HARNESS_CASE_SCOPE(console_text);

HARNESS_CASE(results_block_lists_outputs_then_sorted_names) {
  // Names arrive unsorted and "alpha" has no output, so one call covers both the sort and the
  // skip: alpha is missing from the outputs yet heads the name list.
  const std::string block =
      results_block("failures", {{"zeta", "z out\n"}, {"alpha", ""}, {"mid", "m out\n"}});
  HARNESS_CHECK_EQ(block,
                   std::string("\nfailures:\n"
                               "\n"
                               "---- mid stdout ----\nm out\n\n"
                               "---- zeta stdout ----\nz out\n\n"
                               "\nfailures:\n"
                               "    alpha\n    mid\n    zeta\n"),
                   "block with outputs");
  HARNESS_CHECK_EQ(results_block("successes", {{"quiet", ""}}),
                   std::string("\nsuccesses:\n\nsuccesses:\n    quiet\n"), "block without outputs");
}

HARNESS_CASE(run_start_and_finish_lines) {
  HARNESS_CHECK_EQ(run_start_line(1, std::nullopt), std::string("\nrunning 1 test\n"), "one");
  // Zero takes the plural, like every count but one.
  HARNESS_CHECK_EQ(run_start_line(0, std::nullopt), std::string("\nrunning 0 tests\n"), "zero");
  HARNESS_CHECK_EQ(run_start_line(16, 42), std::string("\nrunning 16 tests (shuffle seed: 42)\n"),
                   "seeded");

  RunSummary summary;
  summary.passed = 15;
  summary.failed = 1;
  summary.ignored = 2;
  summary.filtered_out = 3;
  summary.failures = {{"broken", "why\n"}};
  // 1.505 has no exact double; the nearest lies just below it, so two decimals give 1.50 and not
  // 1.51.
  summary.elapsed = std::chrono::milliseconds(1505);
  HARNESS_CHECK_EQ(run_finish_text(summary, false, false),
                   std::string("\nfailures:\n\n---- broken stdout ----\nwhy\n\n"
                               "\nfailures:\n    broken\n"
                               "\ntest result: FAILED. 15 passed; 1 failed; 2 ignored; 0 measured; "
                               "3 filtered out; finished in 1.50s\n\n"),
                   "failed run");

  RunSummary ok;
  ok.passed = 16;
  // Colour is on, and only "ok" is wrapped in escapes.
  HARNESS_CHECK_EQ(run_finish_text(ok, false, true),
                   std::string("\ntest result: \x1b[32mok\x1b[0m. 16 passed; 0 failed; 0 ignored; "
                               "0 measured; 0 filtered out; finished in 0.00s\n\n"),
                   "coloured passing run");
  // The block appears though the list is empty. The last newline compared is the one that opens
  // the result line.
  HARNESS_CHECK(run_finish_text(ok, true, false).starts_with("\nsuccesses:\n\nsuccesses:\n\n"));
}

// The span below covers just this array, so a new case has to be listed here as well.
constexpr TestCase kCases[] = {
    results_block_lists_outputs_then_sorted_names_case,
    run_start_and_finish_lines_case,
};

}  // namespace
}  // namespace console_text_test

std::span<const TestCase> testing::console_text_cases() {
  return console_text_test::kCases;
}

}  // namespace harness
