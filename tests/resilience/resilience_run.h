// What every resilience case shares: the bounded run of a child, the sandbox's file list, and
// the checks that the notice came exactly once.
#ifndef TESTS_RESILIENCE_RESILIENCE_RUN_H_
#define TESTS_RESILIENCE_RESILIENCE_RUN_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "tests/case_frame.h"
#include "tests/support/tovin_command.h"

namespace resilience {

using namespace std::chrono_literals;

// No run of `tovin` may take longer than this, whatever stands in its way. It only catches a run
// that waits on something that never comes, which no limit outlasts; so it stands far beyond what
// a 256 MiB input takes on a machine loaded sixteen deep per core (a few seconds quiet, about
// twenty times that loaded), and a real hang costs minutes only when the case fails anyway.
inline constexpr std::chrono::milliseconds kRunLimit = 300s;

// `tovin hook-idle` in the frame's sandbox with `payload` on its standard input.
support::Command hook_idle(const cases::CaseFrame& frame,
                           std::string_view payload = support::kSessionPayload);

// Runs `command` with kRunLimit; a run still going then fails the case, naming `what`.
support::Output run_bounded(const cases::CaseFrame& frame, support::Command command,
                            std::string_view what);

// Runs hook-idle undisturbed, requiring exit 0 and nothing on standard output.
void idle_moment(const cases::CaseFrame& frame, std::string_view payload, std::string_view what);

// The peak memory in KiB of `tovin` alone on an idle run (equal versions, nothing to do).
long idle_run_peak_kib();

// Every path under `home`, relative to it.
std::set<std::string> files_under(const std::filesystem::path& home);

// The version the sentinel's JSON object holds, if it is one.
std::optional<std::string> sentinel_version(const std::filesystem::path& home);

// Whether the sentinel is a JSON object whose version is the running version.
bool sentinel_holds_running_version(const std::filesystem::path& home);

// The stripped, decoded standard output, for "nothing on stdout" checks.
std::string stdout_text(const support::Output& output);

}  // namespace resilience

#endif  // TESTS_RESILIENCE_RESILIENCE_RUN_H_
