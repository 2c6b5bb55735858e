// The few operating-system calls the harness makes, in one place: platform_posix.cc and
// platform_windows.cc implement them, and the rest of the harness is portable C++.
#ifndef HARNESS_PLATFORM_H_
#define HARNESS_PLATFORM_H_

#include <vector>

namespace harness::platform {

// The calling thread's system-wide id, as failure reports name the thread.
long current_thread_id();

// Whether standard output is a terminal (colour is on by default only there).
bool stdout_is_terminal();

// A child that exits without reading its input must not end the test process with it. Where a
// closed pipe raises no signal there is nothing to do.
void ignore_broken_pipes();

// Standard output and error carry the report's bytes as they are: no line-end translation where
// the C runtime would make "\n" into "\r\n", so reports, JSON and JUnit read the same everywhere.
void use_binary_standard_streams();

// The return addresses of the calling thread's stack, innermost first, at most `max` of them,
// starting with the caller's caller. Empty where the platform cannot say.
std::vector<void*> return_addresses(int max);

}  // namespace harness::platform

#endif  // HARNESS_PLATFORM_H_
