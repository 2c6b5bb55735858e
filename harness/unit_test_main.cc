// harness_unit_test: the harness's modules on their own.
#include "harness/harness.h"
#include "harness/tests/unit_test_registry.h"

// A module's cases reach this run only through the list below, so a new table function must be
// added there too.
int main(int argc, char** argv) {
  using namespace harness::testing;
  return harness::run_static_tables(
      argc, argv,
      {capture_cases(), case_execution_cases(), check_cases(), console_text_cases(),
       debug_form_cases(), formatter_cases(), options_cases(), runner_cases(), selection_cases(),
       text_escape_cases(), xml_check_cases()});
}
