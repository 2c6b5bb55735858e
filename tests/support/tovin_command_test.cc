// The two compositions, seen from the child: a stand-in `tovin` prints its arguments and
// environment.
#include "tests/support/tovin_command.h"

#include <fmt/core.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness/harness.h"
#include "testkit/files.h"
#include "testkit/text.h"
#include "tests/support/env_guard.h"
#include "tests/support/sandbox.h"
#include "tests/support/support_test_tables.h"
#include "tests/support/tovin_locate.h"

namespace support_test {
namespace tovin_command_test {
namespace {

namespace fs = std::filesystem;

// Points the locate variable at a script for the test's length; the session variables of an
// enclosing tovin (kSession) are set in the test process so their removal shows.
class StandInTovin {
 public:
  // The constructor changes the environment of the whole process, so the caller must hold ENV_LOCK
  // for the object's life. `dir` must exist and outlive the object, since the script stays in it.
  explicit StandInTovin(const fs::path& dir) : script_(dir / "stand-in-tovin") {
    // Prints one "arg=" line per argument, then standard input, then the environment. Reading
    // input with cat means the script waits until its input ends.
    testkit::write_file_for_case(script_,
                                 "#!/bin/sh\nfor a in \"$@\"; do echo \"arg=$a\"; done\n"
                                 "echo \"stdin=$(cat)\"\nenv\n");
    fs::permissions(script_, fs::perms::owner_all);
    // The old values are saved before the first change below; otherwise the destructor would
    // restore the test's own settings.
    for (const char* name : kSaved) {
      saved_.push_back(support::get_env(name));
    }
    support::set_env(support::kTovinVariable, script_.string());
    // An inherited runner would otherwise be put in front of the script.
    support::unset_env(support::kRunnerVariable);
    // The values must be present here for their removal to be proved: a variable that was never
    // set would be missing from the child anyway.
    for (const auto& [name, value] : kSession) {
      support::set_env(name, value);
    }
  }
  // Puts back what was there before. A variable that was unset is unset again rather than set to
  // an empty value, since a child can tell the two apart.
  ~StandInTovin() {
    for (std::size_t i = 0; i < kSaved.size(); ++i) {
      if (saved_[i].has_value()) {
        support::set_env(kSaved[i], *saved_[i]);
      } else {
        support::unset_env(kSaved[i]);
      }
    }
  }
  // Copying or moving is ruled out because a second object would restore the environment twice.
  StandInTovin(const StandInTovin&) = delete;
  StandInTovin& operator=(const StandInTovin&) = delete;
  StandInTovin(StandInTovin&&) = delete;
  StandInTovin& operator=(StandInTovin&&) = delete;

  const fs::path& script() const { return script_; }

  // The variables of an enclosing tovin session, as the test process has them.
  static constexpr std::array<std::pair<const char*, const char*>, 4> kSession = {{
      {"TOVIN_ECHO_COMMUNE", "1"},
      {"TOVIN_SESSION_ID", "outer-session"},
      {"TOVIN_HANDOFF_CHILD", "1"},
      {"TOVIN_SKIP_RESUME", "1"},
  }};

 private:
  // Must name each variable the constructor changes, including those in kSession, or the change
  // would outlast the test.
  static constexpr std::array<const char*, 6> kSaved = {
      support::kTovinVariable, support::kRunnerVariable, "TOVIN_ECHO_COMMUNE",
      "TOVIN_SESSION_ID",      "TOVIN_HANDOFF_CHILD",    "TOVIN_SKIP_RESUME"};
  fs::path script_;
  // Runs parallel to kSaved: entry i is the former value of kSaved[i], empty when it was unset.
  std::vector<std::optional<std::string>> saved_;
};

// True when `line` is a whole line of `output`. The added line end in front lets the first line
// match too. Searching for "HOME=/a" does not hit "XAV_HOME=/a", because the character before it
// is "_" and not a line end.
bool has_line(const std::string& output, const std::string& line) {
  return testkit::contains("\n" + output, "\n" + line + "\n");
}

HARNESS_CASE_SCOPE(tovin_command);

HARNESS_CASE(hook_idle_sets_the_sandbox_environment_and_clears_the_session) {
  auto lock = ENV_LOCK.acquire();
  const support::Sandbox sandbox;
  // Declared after the lock and the sandbox, so it is destroyed first: the environment is restored
  // while the lock is still held and the script's directory still exists.
  const StandInTovin tovin(sandbox.path());
  const std::string home = sandbox.path().string();

  const support::Output output =
      support::run_or_fail(support::hook_idle_command(sandbox.path(), "1.10.10")
                               .payload(std::string(support::kSessionPayload)),
                           support::kHookIdleLabel);
  const std::string& out = output.stdout_bytes;
  HARNESS_CHECK(output.status.success());
  // The stdin line also shows that the payload arrives unchanged.
  for (const std::string& line : std::vector<std::string>{
           std::string("arg=hook-idle"), R"(stdin={"session_id":"test-session"})",
           "XAV_HOME=" + home, "XAV_PLUGIN_ROOT=" + home, "HOME=" + home, "USERPROFILE=" + home,
           std::string("XAV_OVERRIDE_PKG_VERSION=1.10.10"),
           std::string("XAV_TRAMPOLINE_GUARD=1")}) {
    HARNESS_CHECK_MSG(has_line(out, line), "missing {:?} in:\n{}", line, out);
  }
  // Looks for the name at the start of a line, so a variable passed on with any value is found,
  // even an empty one.
  for (const auto& [name, value] : StandInTovin::kSession) {
    HARNESS_CHECK_MSG(!testkit::contains("\n" + out, fmt::format("\n{}=", name)),
                      "{} must not reach hook-idle:\n{}", name, out);
  }

  // A change added after the composition overrides its removal.
  const support::Output guarded = support::run_or_fail(
      support::hook_idle_command(sandbox.path(), "1.10.10").set_env("TOVIN_ECHO_COMMUNE", "1"),
      support::kHookIdleLabel);
  HARNESS_CHECK(has_line(guarded.stdout_bytes, "TOVIN_ECHO_COMMUNE=1"));
}

HARNESS_CASE(version_remind_inherits_what_it_does_not_set) {
  auto lock = ENV_LOCK.acquire();
  const support::Sandbox sandbox;
  const StandInTovin tovin(sandbox.path());
  // Destroyed before `tovin`, so the two undo their environment changes in reverse order.
  const support::EnvGuard env(sandbox.path(), sandbox.path(), std::nullopt);
  const std::string home = sandbox.path().string();

  const support::Output output = support::run_or_fail(
      support::version_remind_command(sandbox.path(), "1.10.9"), support::kVersionRemindLabel);
  const std::string& out = output.stdout_bytes;
  // The first lines are what version_remind_command passes or sets. XAV_PLUGIN_ROOT and the four
  // session variables are not touched by it and can reach the child only by inheritance.
  for (const std::string& line : std::vector<std::string>{
           std::string("arg=version-remind"), std::string("arg=1.10.9"), std::string("stdin="),
           "XAV_HOME=" + home, "HOME=" + home, "USERPROFILE=" + home,
           std::string("XAV_TRAMPOLINE_GUARD=1"), "XAV_PLUGIN_ROOT=" + home,
           std::string("TOVIN_ECHO_COMMUNE=1"), std::string("TOVIN_SESSION_ID=outer-session"),
           std::string("TOVIN_HANDOFF_CHILD=1"), std::string("TOVIN_SKIP_RESUME=1")}) {
    HARNESS_CHECK_MSG(has_line(out, line), "missing {:?} in:\n{}", line, out);
  }
  HARNESS_CHECK_MSG(!testkit::contains(out, "XAV_OVERRIDE_PKG_VERSION="), "{}", out);

  const support::Output bare = support::run_or_fail(
      support::version_remind_command(sandbox.path(), std::nullopt), support::kVersionRemindLabel);
  // With the stdin line directly after the subcommand there is no room for a further "arg=" line,
  // so this also rules out an empty version argument.
  HARNESS_CHECK(testkit::contains(bare.stdout_bytes, "arg=version-remind\nstdin=\n"));
}

HARNESS_CASE(runner_variable_runs_tovin_behind_a_program) {
  auto lock = ENV_LOCK.acquire();
  const support::Sandbox sandbox;
  const StandInTovin tovin(sandbox.path());
  // Without an execute bit the script cannot be started directly, so the run succeeds only if the
  // runner is really used; the shell needs no more than to read it.
  fs::permissions(tovin.script(), fs::perms::owner_read | fs::perms::owner_write);
  // Holds a program and an option, parted by two spaces. They must not yield an empty argument in
  // between, which the shell would take for the script to run.
  support::set_env(support::kRunnerVariable, "/bin/sh  -e");

  const support::Output output = support::run_or_fail(
      support::hook_idle_command(sandbox.path(), "1.10.10"), support::kHookIdleLabel);
  HARNESS_CHECK(output.status.success());
  // The script sees the subcommand as its own argument, so the order is runner, its option,
  // script, subcommand.
  HARNESS_CHECK(testkit::contains(output.stdout_bytes, "arg=hook-idle\n"));
}

constexpr std::array kTests = {
    hook_idle_sets_the_sandbox_environment_and_clears_the_session_case,
    version_remind_inherits_what_it_does_not_set_case,
    runner_variable_runs_tovin_behind_a_program_case,
};

}  // namespace
}  // namespace tovin_command_test

std::span<const harness::TestCase> tovin_command_tests() {
  return tovin_command_test::kTests;
}

}  // namespace support_test
