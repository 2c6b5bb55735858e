// Points the test process's environment at a sandbox for the length of a case and puts it back.
#ifndef TESTS_SUPPORT_ENV_GUARD_H_
#define TESTS_SUPPORT_ENV_GUARD_H_

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "harness/check.h"

namespace support {

// Sets XAV_HOME and XAV_PLUGIN_ROOT, and sets or removes XAV_OVERRIDE_PKG_VERSION; restores
// all three on destruction. Saved values are kept as raw bytes, so a value that is not valid
// UTF-8 comes back exactly as it was instead of being dropped. Make and destroy it only while
// holding the lock that serialises environment changes. When the platform refuses a change, the
// case fails at `where` with a message naming the variable.
class EnvGuard {
 public:
  EnvGuard(const std::filesystem::path& home, const std::filesystem::path& plugin_root,
           const std::optional<std::string>& override_version,
           harness::SourceLocation where = harness::SourceLocation::current());
  ~EnvGuard();

  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  EnvGuard(EnvGuard&&) = delete;
  EnvGuard& operator=(EnvGuard&&) = delete;

  static constexpr std::array<const char*, 3> kVariables = {"XAV_HOME", "XAV_PLUGIN_ROOT",
                                                            "XAV_OVERRIDE_PKG_VERSION"};

 private:
  void restore() noexcept;

  std::array<std::optional<std::string>, 3> saved_;
};

// Environment primitives (on Windows the wide copy that children inherit, and the C runtime's);
// set/unset throw std::runtime_error naming the variable.
std::optional<std::string> get_env(const char* name);
void set_env(const char* name, const std::string& value);
void unset_env(const char* name);

}  // namespace support

#endif  // TESTS_SUPPORT_ENV_GUARD_H_
