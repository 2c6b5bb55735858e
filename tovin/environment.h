// The process environment tovin reads, captured once so the rest of the program is testable.
#ifndef TOVIN_ENVIRONMENT_H_
#define TOVIN_ENVIRONMENT_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovin {

// Whether USERPROFILE names the home directory when neither XAV_HOME nor HOME is set.
#ifdef _WIN32
inline constexpr bool kUserProfileIsHome = true;
#else
inline constexpr bool kUserProfileIsHome = false;
#endif

struct Environment {
  std::optional<std::string> xav_home;          // XAV_HOME
  std::optional<std::string> home;              // HOME
  std::optional<std::string> user_profile;      // USERPROFILE (Windows)
  std::optional<std::string> plugin_root;       // XAV_PLUGIN_ROOT
  std::optional<std::string> override_version;  // XAV_OVERRIDE_PKG_VERSION
  std::optional<std::string> echo_commune;      // TOVIN_ECHO_COMMUNE

  // Reads the variables through `lookup` (env::variable in the program); empty values count as
  // unset.
  static Environment capture(
      const std::function<std::optional<std::string>(const char* name)>& lookup);
  static Environment from_process();

  // XAV_HOME, else HOME, else (on Windows) USERPROFILE.
  std::optional<std::filesystem::path> home_dir() const;
  std::optional<std::filesystem::path> plugin_root_dir() const;
  // XAV_OVERRIDE_PKG_VERSION, else the version this program was built as.
  std::string running_version() const;
  // Set when tovin runs inside an echo-commune round, where hooks must stay out of the way.
  bool in_echo_commune() const { return echo_commune == "1"; }
};

}  // namespace tovin

#endif  // TOVIN_ENVIRONMENT_H_
