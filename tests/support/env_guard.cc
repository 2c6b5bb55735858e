/*
 * Reads and changes the process environment, and builds on that a guard that saves three
 * variables, overwrites them and puts them back. The constructor saves everything before its first
 * change, so restore() can undo a partial set-up as well as a complete one.
 */
#include "tests/support/env_guard.h"

#include <stdlib.h>  // setenv, unsetenv

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <system_error>

namespace support {

// Returns a copy, since a later setenv or unsetenv may invalidate the pointer from getenv. A
// variable set to the empty string gives an empty string, not nullopt.
std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): callers hold the lock
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

void set_env(const char* name, const std::string& value) {
  if (::setenv(name, value.c_str(), 1) != 0) {
    throw std::system_error(errno, std::generic_category(), std::string("set ") + name);
  }
}

void unset_env(const char* name) {
  if (::unsetenv(name) != 0) {
    throw std::system_error(errno, std::generic_category(), std::string("remove ") + name);
  }
}

EnvGuard::EnvGuard(const std::filesystem::path& home, const std::filesystem::path& plugin_root,
                   const std::optional<std::string>& override_version,
                   harness::SourceLocation where) {
  for (std::size_t i = 0; i < kVariables.size(); ++i) {
    saved_[i] = get_env(kVariables[i]);
  }
  try {
    set_env("XAV_HOME", home.string());
    set_env("XAV_PLUGIN_ROOT", plugin_root.string());
    // Without a version the variable is removed, so a value inherited from outside cannot reach
    // the case.
    if (override_version.has_value()) {
      set_env("XAV_OVERRIDE_PKG_VERSION", *override_version);
    } else {
      unset_env("XAV_OVERRIDE_PKG_VERSION");
    }
  } catch (const std::exception& error) {
    restore();  // no destructor runs for a half-made guard
    harness::fail(error.what(), where);
  }
}

EnvGuard::~EnvGuard() {
  restore();
}

// Calls the C functions directly because set_env() and unset_env() throw, which would end the
// process in a noexcept function.
void EnvGuard::restore() noexcept {
  // Must not throw; names and values here are ones the platform took before.
  for (std::size_t i = 0; i < kVariables.size(); ++i) {
    if (saved_[i].has_value()) {
      ::setenv(kVariables[i], saved_[i]->c_str(), 1);
    } else {
      ::unsetenv(kVariables[i]);
    }
  }
}

}  // namespace support
