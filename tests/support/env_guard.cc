/*
 * Saves three environment variables, points them at a sandbox and later puts them back. The free
 * functions turn a failed testkit result into std::runtime_error, which the guard's constructor
 * turns into a failure of the case; restore() calls testkit directly because it may not throw.
 * Constructor and destructor share saved_, whose slots follow the order of kVariables.
 */
#include "tests/support/env_guard.h"

#include <cstddef>
#include <stdexcept>

#include "testkit/system.h"

namespace support {

std::optional<std::string> get_env(const char* name) {
  return testkit::sys::get_env(name);
}

void set_env(const char* name, const std::string& value) {
  if (const testkit::Result<void> set = testkit::sys::set_env(name, value); !set.ok()) {
    throw std::runtime_error(set.error().message());
  }
}

void unset_env(const char* name) {
  if (const testkit::Result<void> removed = testkit::sys::unset_env(name); !removed.ok()) {
    throw std::runtime_error(removed.error().message());
  }
}

EnvGuard::EnvGuard(const std::filesystem::path& home, const std::filesystem::path& plugin_root,
                   const std::optional<std::string>& override_version,
                   harness::SourceLocation where) {
  // All three are read before the first is changed, so restore() has a full set whichever later
  // step throws. A slot without a value stands for a variable that was not set.
  for (std::size_t i = 0; i < kVariables.size(); ++i) {
    saved_[i] = get_env(kVariables[i]);
  }
  try {
    set_env("XAV_HOME", testkit::sys::path_to_utf8(home));
    set_env("XAV_PLUGIN_ROOT", testkit::sys::path_to_utf8(plugin_root));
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

void EnvGuard::restore() noexcept {
  // Must not throw; names and values here are ones the platform took before.
  for (std::size_t i = 0; i < kVariables.size(); ++i) {
    const testkit::Result<void> restored = saved_[i].has_value()
                                               ? testkit::sys::set_env(kVariables[i], *saved_[i])
                                               : testkit::sys::unset_env(kVariables[i]);
    static_cast<void>(restored.ok());
  }
}

}  // namespace support
