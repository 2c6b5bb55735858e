// Entry point of every test executable: main() is one line that calls run_static_table.
#ifndef HARNESS_RUN_H_
#define HARNESS_RUN_H_

#include <span>

#include "harness/test_case.h"

namespace harness {

// Parses the harness options in argv, selects, sorts and runs the cases on worker threads, prints
// the report and returns the process exit status: 0 when every selected case passed (or after
// --help / --list), 101 on a failed case, an option error, or a failure to write the report.
int run_static_table(int argc, char** argv, std::span<const TestCase> cases);

}  // namespace harness

#endif  // HARNESS_RUN_H_
