// Runs that start one after another rarely overlap: each may be done before the next has loaded.
// A starting gate holds every started run before its program begins and lets them all go at one
// instant, whatever program they run.
#ifndef TESTS_RESILIENCE_STARTING_GATE_H_
#define TESTS_RESILIENCE_STARTING_GATE_H_

#include <chrono>

#include "base/unique_fd.h"
#include "testkit/temp_dir.h"
#include "tests/support/tovin_command.h"

namespace resilience {

class StartingGate {
 public:
  StartingGate();

  // `command` held at the gate: /bin/sh opens the gate, reports its arrival, reads the gate until
  // its end and only then execs the command's program (same process, so it still dies with the
  // test program). Started before the gate opens.
  support::Command held(const support::Command& command) const;

  // Waits until `count` held runs have arrived, then opens the gate: every one of them sees the
  // end of the gate at the same instant. Fails the case when they have not all arrived within
  // `limit`.
  void open_when_arrived(int count, std::chrono::milliseconds limit);

 private:
  testkit::TempDir dir_;
  // Both FIFOs stay open here for reading and writing (close-on-exec, so no run inherits a writer):
  // a run's opens never block, and the gate ends only when this end closes.
  base::UniqueFd gate_;
  base::UniqueFd arrivals_;
};

}  // namespace resilience

#endif  // TESTS_RESILIENCE_STARTING_GATE_H_
