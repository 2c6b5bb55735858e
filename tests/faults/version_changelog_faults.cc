// version_changelog_faults: one case per fault scenario. Each runs `version_changelog` against the
// stand-in `faulty_tovin` and holds its report to the scenario (see scenarios.cc). The stop cases
// (stop_test.cc) stop it by a signal while the stand-in misbehaves; the kept-sandbox cases
// (kept_sandbox_test.cc) ask it to keep what a failing case saw.
#include <cstddef>
#include <string_view>
#include <vector>

#include "harness/harness.h"
#include "testkit/stop_signals.h"
#include "tests/faults/kept_sandbox_test.h"
#include "tests/faults/scenario.h"
#include "tests/faults/scenario_run.h"
#include "tests/faults/stop_test.h"

namespace {

void run_scenario_row(std::size_t row) {
  faults::run_scenario(faults::fault_scenarios().at(row));
}

}  // namespace

int main(int argc, char** argv) {
  testkit::end_cleanly_on_stop_signals();
  const std::vector<faults::Scenario>& scenarios = faults::fault_scenarios();
  std::vector<harness::TestCase> table;
  table.reserve(scenarios.size());
  for (std::size_t row = 0; row < scenarios.size(); ++row) {
    table.push_back(harness::row_case(std::string_view(scenarios[row].name), &run_scenario_row, row,
                                      harness::CaseKind::kIntegration));
  }
  return harness::run_static_tables(argc, argv,
                                    {table, faults::stop_cases(), faults::kept_sandbox_cases()});
}
