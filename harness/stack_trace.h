// Stack traces for failure reports, switched on by the environment variable HARNESS_BACKTRACE.
#ifndef HARNESS_STACK_TRACE_H_
#define HARNESS_STACK_TRACE_H_

#include <string>
#include <vector>

namespace harness {

// Whether HARNESS_BACKTRACE asks for stack traces (set, and not "0"). Read once per process.
bool stack_traces_enabled();

// Whether this build can take stack traces at all: a target without libdw (a cross build) cannot,
// and its failure reports say so in one line instead.
bool stack_traces_supported();

// "stack backtrace:" and one numbered entry per frame, innermost first: the function, then the
// source file and line where the debug information has them, else the binary (a release build).
std::string format_stack_trace(const std::vector<void*>& frames);

}  // namespace harness

#endif  // HARNESS_STACK_TRACE_H_
