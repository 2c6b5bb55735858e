// version_changelog asked to keep sandboxes: a failing case's sandbox and the replay of its child
// run outlive the run and reproduce it; passing cases and the default leave nothing.
#ifndef TESTS_FAULTS_KEPT_SANDBOX_TEST_H_
#define TESTS_FAULTS_KEPT_SANDBOX_TEST_H_

#include <span>

#include "harness/test_case.h"

namespace faults {

std::span<const harness::TestCase> kept_sandbox_cases();

}  // namespace faults

#endif  // TESTS_FAULTS_KEPT_SANDBOX_TEST_H_
