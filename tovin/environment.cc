/*
 * Copies a fixed set of environment variables once through a lookup function, then works out the
 * home directory, plugin root and version from that copy, so later changes to the process
 * environment have no effect.
 */
#include "tovin/environment.h"

#include "tovin/build_info.h"
#include "tovin/env.h"

namespace tovin {

Environment Environment::capture(
    const std::function<std::optional<std::string>(const char* name)>& lookup) {
  // A variable set to "" counts as unset: with XAV_HOME="" and HOME="/h", home_dir() gives "/h"
  // rather than an empty path.
  auto non_empty = [&lookup](const char* name) -> std::optional<std::string> {
    std::optional<std::string> value = lookup(name);
    if (value && value->empty()) {
      return std::nullopt;
    }
    return value;
  };
  Environment env;
  env.xav_home = non_empty("XAV_HOME");
  env.home = non_empty("HOME");
  env.user_profile = non_empty("USERPROFILE");
  env.plugin_root = non_empty("XAV_PLUGIN_ROOT");
  env.override_version = non_empty("XAV_OVERRIDE_PKG_VERSION");
  env.echo_commune = non_empty("TOVIN_ECHO_COMMUNE");
  return env;
}

Environment Environment::from_process() {
  return capture(&env::variable);
}

std::optional<std::filesystem::path> Environment::home_dir() const {
  if (xav_home) {
    return env::path_from_utf8(*xav_home);
  }
  // Windows names the user's own directory USERPROFILE; HOME is set there only by some shells,
  // and where it is, it is what the user chose.
  if (home) {
    return env::path_from_utf8(*home);
  }
  // Where the constant is false, USERPROFILE is ignored even if set, and the caller gets nullopt.
  if (user_profile && kUserProfileIsHome) {
    return env::path_from_utf8(*user_profile);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> Environment::plugin_root_dir() const {
  if (plugin_root) {
    return env::path_from_utf8(*plugin_root);
  }
  return std::nullopt;
}

// The override is returned as it stands, with no check of its form.
std::string Environment::running_version() const {
  return override_version ? *override_version : std::string(built_version());
}

}  // namespace tovin
