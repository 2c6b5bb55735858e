// The case tables of tovin_process_test, one per file of cases.
#ifndef TESTS_TOVIN_PROCESS_TOVIN_PROCESS_CASES_H_
#define TESTS_TOVIN_PROCESS_TOVIN_PROCESS_CASES_H_

#include <span>

#include "harness/test_case.h"

namespace tovin_process {

std::span<const harness::TestCase> command_line_cases();    // command_line_cases.cc
std::span<const harness::TestCase> hook_idle_cases();       // hook_idle_cases.cc
std::span<const harness::TestCase> perch_link_cases();      // perch_link_cases.cc
std::span<const harness::TestCase> long_home_cases();       // long_home_cases.cc
std::span<const harness::TestCase> closed_stream_cases();   // closed_stream_cases.cc
std::span<const harness::TestCase> file_mode_cases();       // file_mode_cases.cc
std::span<const harness::TestCase> shared_machine_cases();  // shared_machine_cases.cc

}  // namespace tovin_process

#endif  // TESTS_TOVIN_PROCESS_TOVIN_PROCESS_CASES_H_
