/*
 * Takes a snapshot of the environment variables that steer the program and answers questions from
 * it. from_process gives capture a lookup built on getenv, and capture stores what it finds. The
 * accessors read those stored fields and apply the fallbacks, so later changes to the process
 * environment have no effect.
 */
#include "tovin/environment.h"

#include <cstdlib>

#include "tovin/build_info.h"

namespace tovin {

Environment Environment::capture(
    const std::function<std::optional<std::string>(const char* name)>& lookup) {
  // Dropping empty values here lets an empty XAV_HOME fall through to HOME in home_dir instead of
  // yielding an empty path.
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
  env.plugin_root = non_empty("XAV_PLUGIN_ROOT");
  env.override_version = non_empty("XAV_OVERRIDE_PKG_VERSION");
  env.echo_commune = non_empty("TOVIN_ECHO_COMMUNE");
  return env;
}

Environment Environment::from_process() {
  return capture([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read once at start
    // An unset variable comes back as null, from which a std::string must not be built.
    if (value == nullptr) {
      return std::nullopt;
    }
    return std::string(value);
  });
}

std::optional<std::filesystem::path> Environment::home_dir() const {
  if (xav_home) {
    return std::filesystem::path(*xav_home);
  }
  if (home) {
    return std::filesystem::path(*home);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> Environment::plugin_root_dir() const {
  if (plugin_root) {
    return std::filesystem::path(*plugin_root);
  }
  return std::nullopt;
}

std::string Environment::running_version() const {
  return override_version ? *override_version : std::string(built_version());
}

}  // namespace tovin
