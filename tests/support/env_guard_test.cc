/*
 * Checks that EnvGuard sets its variables, that a child process sees them, and that their former
 * state returns at the end of a scope or while an exception unwinds. Each case takes ENV_LOCK,
 * then makes a SavedVariables, and only then changes the environment; as locals are destroyed in
 * reverse order, the process's own values are back before the lock is released. env_guard_tests()
 * gives out the list of cases.
 */
#include "tests/support/env_guard.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

#include "harness/harness.h"
#include "testkit/command.h"
#include "testkit/text.h"
#include "tests/support/sandbox.h"
#include "tests/support/support_test_tables.h"

namespace support_test {
namespace env_guard_test {
namespace {

using support::EnvGuard;

// Puts the three variables back as this test process had them, whatever the test did.
class SavedVariables {
 public:
  SavedVariables() {
    for (std::size_t i = 0; i < EnvGuard::kVariables.size(); ++i) {
      // An empty optional records that the variable was not set, which the destructor answers by
      // removing it again.
      saved_[i] = support::get_env(EnvGuard::kVariables[i]);
    }
  }
  ~SavedVariables() {
    for (std::size_t i = 0; i < EnvGuard::kVariables.size(); ++i) {
      if (saved_[i].has_value()) {
        support::set_env(EnvGuard::kVariables[i], *saved_[i]);
      } else {
        support::unset_env(EnvGuard::kVariables[i]);
      }
    }
  }
  SavedVariables(const SavedVariables&) = delete;
  SavedVariables& operator=(const SavedVariables&) = delete;
  SavedVariables(SavedVariables&&) = delete;
  SavedVariables& operator=(SavedVariables&&) = delete;

 private:
  std::array<std::optional<std::string>, 3> saved_;
};

HARNESS_CASE_SCOPE(env_guard);

#ifndef _WIN32
HARNESS_CASE(restores_after_a_failing_case_including_non_utf8_value) {
  auto lock = ENV_LOCK.acquire();
  const SavedVariables saved;
  // The bytes 0xFF and 0xFE occur in no valid UTF-8 text, so a conversion through UTF-8 on the way
  // would show up as a changed or lost value.
  const std::string non_utf8 = "/home/\xFF\xFE-user";
  support::set_env("XAV_HOME", non_utf8);
  support::unset_env("XAV_PLUGIN_ROOT");
  support::set_env("XAV_OVERRIDE_PKG_VERSION", "9.9.9");

  const support::Sandbox sandbox;
  bool unwound = false;
  try {
    // The guard lives inside the try block, so its destructor has run by the time the handler
    // starts; the checks after the block therefore see the restored values.
    const EnvGuard guard(sandbox.path(), sandbox.path(), std::nullopt);
    HARNESS_CHECK(support::get_env("XAV_HOME") == sandbox.path().string());
    HARNESS_CHECK(support::get_env("XAV_PLUGIN_ROOT") == sandbox.path().string());
    HARNESS_CHECK(!support::get_env("XAV_OVERRIDE_PKG_VERSION").has_value());
    throw std::runtime_error("the case failed");
  } catch (const std::runtime_error&) {
    unwound = true;
  }
  HARNESS_CHECK(unwound);
  HARNESS_CHECK_EQ(support::get_env("XAV_HOME"), std::optional<std::string>(non_utf8),
                   "a value that is not UTF-8 comes back byte for byte");
  HARNESS_CHECK_EQ(support::get_env("XAV_PLUGIN_ROOT"), std::optional<std::string>(),
                   "an unset variable is unset again");
  HARNESS_CHECK_EQ(support::get_env("XAV_OVERRIDE_PKG_VERSION"),
                   std::optional<std::string>("9.9.9"), "a set variable has its former value");
}
#endif

HARNESS_CASE(sets_override_when_given_and_restores_absence) {
  auto lock = ENV_LOCK.acquire();
  const SavedVariables saved;
  // Start from absence, since the process may have been started with a value of its own.
  support::unset_env("XAV_OVERRIDE_PKG_VERSION");
  const support::Sandbox sandbox;
  {
    const EnvGuard guard(sandbox.path(), sandbox.path(), std::string("1.10.10"));
    HARNESS_CHECK_EQ(support::get_env("XAV_OVERRIDE_PKG_VERSION"),
                     std::optional<std::string>("1.10.10"), "set while guarded");
  }
  HARNESS_CHECK_EQ(support::get_env("XAV_OVERRIDE_PKG_VERSION"), std::optional<std::string>(),
                   "absent again");
}

#ifndef _WIN32
HARNESS_CASE(child_does_not_inherit_a_removed_override) {
  auto lock = ENV_LOCK.acquire();
  const SavedVariables saved;
  // A value must be present first, or its absence from the child's listing would prove nothing
  // about the guard.
  support::set_env("XAV_OVERRIDE_PKG_VERSION", "0.0.1");
  const support::Sandbox sandbox;
  const EnvGuard guard(sandbox.path(), sandbox.path(), std::nullopt);
  testkit::Result<testkit::Output> output = testkit::Command({"env"}).run();
  HARNESS_CHECK(output.ok());
  // The leading newline lets the first line of the listing match like the others: a search for a
  // newline, a name and an equals sign then finds the name only at the start of a line.
  const std::string env = "\n" + output.value().stdout_bytes;
  HARNESS_CHECK(!testkit::contains(env, "\nXAV_OVERRIDE_PKG_VERSION="));
  HARNESS_CHECK(testkit::contains(env, "\nXAV_HOME=" + sandbox.path().string() + "\n"));
}
#endif

constexpr std::array kTests = {
    sets_override_when_given_and_restores_absence_case,
#ifndef _WIN32
    // Windows keeps the environment as UTF-16, so a value that is not UTF-8 cannot be stored,
    // and it has no `env` program to list a child's environment.
    restores_after_a_failing_case_including_non_utf8_value_case,
    child_does_not_inherit_a_removed_override_case,
#endif
};

}  // namespace
}  // namespace env_guard_test

std::span<const harness::TestCase> env_guard_tests() {
  return env_guard_test::kTests;
}

}  // namespace support_test
