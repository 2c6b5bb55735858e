// The case tables of version_changelog_faults_test, one per tested file.
#ifndef TESTS_FAULTS_FAULTS_TEST_TABLES_H_
#define TESTS_FAULTS_FAULTS_TEST_TABLES_H_

#include <span>

#include "harness/harness.h"

namespace faults_test {

std::span<const harness::TestCase> faulty_output_tests();
std::span<const harness::TestCase> harness_report_tests();
std::span<const harness::TestCase> harsh_faults_tests();
std::span<const harness::TestCase> message_pattern_tests();

}  // namespace faults_test

#endif  // TESTS_FAULTS_FAULTS_TEST_TABLES_H_
