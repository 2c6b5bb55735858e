// The case tables of the harness's own unit tests, one per module.
#ifndef HARNESS_TESTS_UNIT_TEST_REGISTRY_H_
#define HARNESS_TESTS_UNIT_TEST_REGISTRY_H_

#include <span>

#include "harness/test_case.h"

namespace harness::testing {

std::span<const TestCase> capture_cases();
std::span<const TestCase> case_execution_cases();
std::span<const TestCase> check_cases();
std::span<const TestCase> console_text_cases();
std::span<const TestCase> debug_form_cases();
std::span<const TestCase> formatter_cases();
std::span<const TestCase> options_cases();
std::span<const TestCase> runner_cases();
std::span<const TestCase> selection_cases();
std::span<const TestCase> text_escape_cases();
std::span<const TestCase> xml_check_cases();

}  // namespace harness::testing

#endif  // HARNESS_TESTS_UNIT_TEST_REGISTRY_H_
