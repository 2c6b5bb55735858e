// `hook-idle` as the stand-in runs it: the same steps as tovin's, built from tovin's own blocks,
// with the one fault it was told to commit.
#ifndef TESTS_FAULTS_FAULTY_HOOK_IDLE_H_
#define TESTS_FAULTS_FAULTY_HOOK_IDLE_H_

#include "tests/faults/fault.h"
#include "tovin/environment.h"

namespace faults {

// Runs the hook with standard input as its payload and returns the exit status. May end the
// process by a signal when that is the fault.
int run_faulty_hook_idle(Fault fault, const tovin::Environment& env);

}  // namespace faults

#endif  // TESTS_FAULTS_FAULTY_HOOK_IDLE_H_
