/*
 * Builds the `tovin` child commands that the cases run and turns a failure to locate or start one
 * into a failed case. The hook-idle and version-remind builders start from tovin_command, or from
 * a program the caller supplies, then append the subcommand and set the environment. Nothing is
 * started until the finished command is run, for example by run_or_fail.
 */
#include "tests/support/tovin_command.h"

#include <string>

#include "harness/check.h"
#include "testkit/system.h"
#include "tests/support/tovin_locate.h"

namespace support {

Command tovin_command() {
  Result<Command> located = locate_tovin();
  if (!located.ok()) {
    const Error& error = located.error();
    if (error.kind == Error::Kind::kNotLocated) {
      // This context is already a full message that names the variable, so it goes out without the
      // kTovinNotBuilt prefix.
      harness::fail(error.context);
    }
    harness::fail(std::string(kTovinNotBuilt) + harness::debug_form(error));
  }
  // Reached only with a located command: the code relies on harness::fail not returning.
  return std::move(located.value());
}

namespace {

// `command hook-idle` in the sandbox environment that hook_idle_command describes.
Command with_hook_idle_environment(Command command, const std::filesystem::path& home,
                                   std::string_view version) {
  const std::string home_text = testkit::sys::path_to_utf8(home);
  // Appended after whatever the command already holds, so a runner such as "valgrind -q" gives:
  // valgrind -q tovin hook-idle.
  command.arg("hook-idle")
      .set_env("XAV_HOME", home_text)
      .set_env("XAV_PLUGIN_ROOT", home_text)
      .set_env("HOME", home_text)
      .set_env("USERPROFILE", home_text)
      .set_env("XAV_OVERRIDE_PKG_VERSION", std::string(version))
      .set_env("XAV_TRAMPOLINE_GUARD", "1")
      .remove_env("TOVIN_ECHO_COMMUNE")
      .remove_env("TOVIN_SESSION_ID")
      .remove_env("TOVIN_HANDOFF_CHILD")
      .remove_env("TOVIN_SKIP_RESUME");
  return command;
}

}  // namespace

Command hook_idle_command(const std::filesystem::path& home, std::string_view version) {
  return with_hook_idle_environment(tovin_command(), home, version);
}

Command hook_idle_command(Command program, const std::filesystem::path& home,
                          std::string_view version) {
  return with_hook_idle_environment(std::move(program), home, version);
}

Command version_remind_command(const std::filesystem::path& home,
                               std::optional<std::string_view> version) {
  const std::string home_text = testkit::sys::path_to_utf8(home);
  Command command = tovin_command();
  command.arg("version-remind");
  // Without a value the argument is left out altogether; an empty version is still added as an
  // argument.
  if (version.has_value()) {
    command.arg(std::string(*version));
  }
  command.set_env("XAV_HOME", home_text)
      .set_env("HOME", home_text)
      .set_env("USERPROFILE", home_text)
      .set_env("XAV_TRAMPOLINE_GUARD", "1");
  return command;
}

// A child that ran and exited with a non-zero status is returned like any other, so callers must
// check the status themselves.
Output run_or_fail(const Command& command, std::string_view label) {
  Result<Output> output = command.run();
  if (!output.ok()) {
    harness::fail(std::string(label) + ": " + harness::debug_form(output.error()));
  }
  return std::move(output.value());
}

}  // namespace support
