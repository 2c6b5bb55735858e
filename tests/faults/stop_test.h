// version_changelog stopped by a signal while a stand-in `tovin` misbehaves: it must leave no
// sandbox and no process of the stand-in behind.
#ifndef TESTS_FAULTS_STOP_TEST_H_
#define TESTS_FAULTS_STOP_TEST_H_

#include <span>

#include "harness/test_case.h"

namespace faults {

std::span<const harness::TestCase> stop_cases();

}  // namespace faults

#endif  // TESTS_FAULTS_STOP_TEST_H_
