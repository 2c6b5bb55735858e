// One run of `tovin` watched while it lasts for a wait on an obstacle in a contract path.
#ifndef TESTS_RESILIENCE_WATCHED_RUN_H_
#define TESTS_RESILIENCE_WATCHED_RUN_H_

#include <filesystem>
#include <string_view>

#include "tests/case_frame.h"
#include "tests/support/tovin_command.h"

namespace resilience {

// Runs `command` as run_bounded does, looking all the while at what its process tree is blocked
// in. A thread asleep in an open, a read or a poll of `obstacle` is killed with the run's process
// at once, and the case fails naming the call: a wait there is the fault, whether or not it would
// have ended. The hang guard is left for runs that hang some other way.
support::Output run_watched(const cases::CaseFrame& frame, support::Command command,
                            const std::filesystem::path& obstacle, std::string_view what);

}  // namespace resilience

#endif  // TESTS_RESILIENCE_WATCHED_RUN_H_
