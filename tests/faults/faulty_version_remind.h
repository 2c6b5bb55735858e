// `version-remind` as the stand-in runs it, with the one fault it was told to commit.
#ifndef TESTS_FAULTS_FAULTY_VERSION_REMIND_H_
#define TESTS_FAULTS_FAULTY_VERSION_REMIND_H_

#include <optional>
#include <string_view>

#include "tests/faults/fault.h"
#include "tovin/environment.h"

namespace faults {

// Records `argument` in the sentinel and returns the exit status; a missing argument is refused
// the way a command-line parser refuses it. May end the process by a signal when that is the fault.
int run_faulty_version_remind(Fault fault, const tovin::Environment& env,
                              std::optional<std::string_view> argument);

}  // namespace faults

#endif  // TESTS_FAULTS_FAULTY_VERSION_REMIND_H_
