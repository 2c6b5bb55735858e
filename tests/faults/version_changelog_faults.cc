// version_changelog_faults: one case per fault scenario. Each runs `version_changelog` against the
// stand-in `faulty_tovin` and holds its report to the scenario (see scenarios.cc). The stop cases
// (stop_test.cc) stop it by a signal while the stand-in misbehaves; the kept-sandbox cases
// (kept_sandbox_test.cc) ask it to keep what a failing case saw.
#include <array>
#include <cstddef>
#include <iostream>
#include <utility>
#include <vector>

#include "harness/harness.h"
#include "testkit/stop_signals.h"
#include "tests/faults/kept_sandbox_test.h"
#include "tests/faults/scenario.h"
#include "tests/faults/scenario_run.h"
#include "tests/faults/stop_test.h"

namespace {

// Case functions take no arguments, so each table position gets a function of its own.
constexpr std::size_t kMaxScenarios = 128;

template <std::size_t I>
void run_scenario_at() {
  faults::run_scenario(faults::fault_scenarios().at(I));
}

template <std::size_t... I>
constexpr std::array<void (*)(), sizeof...(I)> scenario_functions(std::index_sequence<I...>) {
  return {&run_scenario_at<I>...};
}

constexpr auto kScenarioFunctions = scenario_functions(std::make_index_sequence<kMaxScenarios>());

}  // namespace

int main(int argc, char** argv) {
  testkit::end_cleanly_on_stop_signals();
  const std::vector<faults::Scenario>& scenarios = faults::fault_scenarios();
  if (scenarios.size() > kMaxScenarios) {
    std::cerr << "error: " << scenarios.size() << " scenarios, room for " << kMaxScenarios << "\n";
    return 101;
  }
  std::vector<harness::TestCase> table;
  table.reserve(scenarios.size());
  for (std::size_t i = 0; i < scenarios.size(); ++i) {
    table.push_back(harness::make_case(scenarios[i].name, kScenarioFunctions[i],
                                       harness::CaseKind::kIntegration));
  }
  return harness::run_static_tables(argc, argv,
                                    {table, faults::stop_cases(), faults::kept_sandbox_cases()});
}
