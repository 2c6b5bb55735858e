// Runs one scenario: `version_changelog` as a child, pointed at the stand-in (or at nothing), in a
// private temporary directory and working directory, and holds its report to the scenario.
#ifndef TESTS_FAULTS_SCENARIO_RUN_H_
#define TESTS_FAULTS_SCENARIO_RUN_H_

#include "tests/faults/scenario.h"
#include "tests/support/case_count.h"

namespace faults {

// The number of cases `version_changelog` holds.
inline constexpr long kCaseCount = support::kCaseCount;

// Fails the current case (harness check) on the first way the run differs from `scenario`.
void run_scenario(const Scenario& scenario);

}  // namespace faults

#endif  // TESTS_FAULTS_SCENARIO_RUN_H_
