/*
 * Collects the test cases of the harness's own modules into one table and hands it, with the
 * command line, to the harness runner, whose result becomes the process exit code.
 */
#include <span>
#include <vector>

#include "harness/harness.h"
#include "harness/tests/unit_test_registry.h"

int main(int argc, char** argv) {
  std::vector<harness::TestCase> all;
  for (const std::span<const harness::TestCase> table : {
           harness::testing::capture_cases(),
           harness::testing::case_execution_cases(),
           harness::testing::check_cases(),
           harness::testing::console_text_cases(),
           harness::testing::debug_form_cases(),
           harness::testing::formatter_cases(),
           harness::testing::options_cases(),
           harness::testing::runner_cases(),
           harness::testing::selection_cases(),
           harness::testing::text_escape_cases(),
           harness::testing::utf8_cases(),
           harness::testing::xml_check_cases(),
       }) {
    // Cases are copied in list order, so the position of a table above decides where its cases
    // stand in the combined one.
    all.insert(all.end(), table.begin(), table.end());
  }
  return harness::run_static_table(argc, argv, all);
}
