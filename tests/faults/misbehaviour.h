// The stand-in's ways of being a hostile child, whatever command it runs.
#ifndef TESTS_FAULTS_MISBEHAVIOUR_H_
#define TESTS_FAULTS_MISBEHAVIOUR_H_

#include <string_view>

#include "tests/faults/fault.h"

namespace faults {

// Writes `bytes` to standard output or standard error, whole, and flushes.
void write_stdout(std::string_view bytes);
void write_stderr(std::string_view bytes);

// Before the command: with kStderrFlood, megabytes on standard error and only then a line end on
// standard output, so a runner that reads the streams one after the other stalls; with
// kStderrFloodWithoutLock, more than a pipe holds on standard error alone; with kHangs,
// sleeps for ever; with kGrandchildHoldsStdout, starts a process that sleeps for ever with the
// stand-in's standard output and stays when the stand-in exits. Records the stand-in (and the
// grandchild) when kRunRecordVariable is set.
void misbehave_before(Fault fault);

// After the command: with kKilledBySignal the process ends by SIGKILL instead of returning
// `exit_code`. Returns `exit_code` otherwise.
int misbehave_after(Fault fault, int exit_code);

}  // namespace faults

#endif  // TESTS_FAULTS_MISBEHAVIOUR_H_
