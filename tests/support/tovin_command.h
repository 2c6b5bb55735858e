// The child commands the cases run, and running them with the cases' failure messages.
#ifndef TESTS_SUPPORT_TOVIN_COMMAND_H_
#define TESTS_SUPPORT_TOVIN_COMMAND_H_

#include <filesystem>
#include <optional>
#include <string_view>

#include "testkit/command.h"

namespace support {

// The kit's command and its result, under the names the cases use.
using testkit::Command;
using testkit::Output;

// The four hook payloads, exactly these bytes with no line end.
inline constexpr std::string_view kSessionPayload = R"({"session_id":"test-session"})";
inline constexpr std::string_view kStopHookActivePayload =
    R"({"session_id":"test-session","stop_hook_active":true})";
inline constexpr std::string_view kLiveSessionPayload = R"({"session_id":"test-session-live"})";
inline constexpr std::string_view kEmptyPayload = "{}";

inline constexpr std::string_view kHookIdleLabel = "tovin hook-idle subprocess";
inline constexpr std::string_view kVersionRemindLabel = "tovin version-remind subprocess";

// How a case fails when the located `tovin` cannot be run; the error follows.
inline constexpr std::string_view kTovinNotBuilt = "tovin binary must be built: ";

// The located `tovin`; fails the case with kTovinNotBuilt and the error (or the locating
// facility's own message) when it cannot be found.
Command tovin_command();

// `tovin hook-idle` with the sandbox environment: home, plugin root, HOME and USERPROFILE all
// `home`, the running version, the trampoline guard set, and the variables of an enclosing tovin
// session removed. No payload.
Command hook_idle_command(const std::filesystem::path& home, std::string_view version);
// The same with `program` (a program and its leading arguments) in the located `tovin`'s place:
// a test build that stops itself at a named step, or `tovin` behind a change of user.
Command hook_idle_command(Command program, const std::filesystem::path& home,
                          std::string_view version);

// `tovin version-remind [version]` with home, HOME, USERPROFILE and the trampoline guard set;
// everything else is inherited.
Command version_remind_command(const std::filesystem::path& home,
                               std::optional<std::string_view> version);

// Runs `command`; a child that cannot be run fails the case with "<label>: <error>".
Output run_or_fail(const Command& command, std::string_view label);

}  // namespace support

#endif  // TESTS_SUPPORT_TOVIN_COMMAND_H_
