// Whether a process that a test knows by its id has ended, for tests that must show that nothing
// they started is left running.
#ifndef TESTKIT_PROCESS_END_H_
#define TESTKIT_PROCESS_END_H_

#include <chrono>

#include "testkit/system.h"

namespace testkit {

// True when `pid` runs no more: no such process, or a zombie waiting for its parent to reap it.
bool has_ended(sys::ProcessId pid);

// has_ended, allowing a killed process up to `limit` to be torn down.
bool ends_within(sys::ProcessId pid, std::chrono::milliseconds limit);

}  // namespace testkit

#endif  // TESTKIT_PROCESS_END_H_
