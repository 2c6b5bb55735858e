// Entry point of every test executable: main() is one call of run_static_tables.
#ifndef HARNESS_RUN_H_
#define HARNESS_RUN_H_

#include <initializer_list>
#include <span>

#include "harness/test_case.h"

namespace harness {

// Parses the harness options in argv, selects, sorts and runs the cases of all `tables` on worker
// threads, prints the report and returns the process exit status: 0 when every selected case
// passed (or after --help / --list), 101 on a failed case, an option error, or a failure to write
// the report. A program with one table passes {table}.
int run_static_tables(int argc, char** argv,
                      std::initializer_list<std::span<const TestCase>> tables);

}  // namespace harness

#endif  // HARNESS_RUN_H_
