/*
 * Checks the order in which home_dir picks among the variables, and that empty ones are passed
 * over. Each row holds its own set of variables, which a lambda serves to Environment::capture in
 * place of the process environment, so the result does not depend on the machine running the test.
 */
#include "tovin/environment.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "harness/harness.h"
#include "tovin/test_registry.h"

namespace tovin {
namespace {

HARNESS_CASE_SCOPE(environment::tests);

HARNESS_CASE(home_is_xav_home_then_home_then_the_windows_profile) {
  struct Row {
    const char* what;
    std::map<std::string, std::string> variables;
    std::optional<std::string> home;
  };
  // Rows where only USERPROFILE has a value expect /profile on Windows and nothing elsewhere, so
  // one table serves both platforms.
  const std::optional<std::string> profile_home =
      kUserProfileIsHome ? std::optional<std::string>("/profile") : std::nullopt;
  const Row rows[] = {
      {"all three", {{"XAV_HOME", "/xav"}, {"HOME", "/home"}, {"USERPROFILE", "/profile"}}, "/xav"},
      {"no XAV_HOME", {{"HOME", "/home"}, {"USERPROFILE", "/profile"}}, "/home"},
      {"an empty XAV_HOME is unset", {{"XAV_HOME", ""}, {"HOME", "/home"}}, "/home"},
      {"USERPROFILE alone", {{"USERPROFILE", "/profile"}}, profile_home},
      {"an empty HOME is unset", {{"HOME", ""}, {"USERPROFILE", "/profile"}}, profile_home},
      {"nothing", {}, std::nullopt},
  };
  for (const Row& row : rows) {
    const Environment env = Environment::capture([&row](const char* name) {
      const auto found = row.variables.find(name);
      return found == row.variables.end() ? std::nullopt
                                          : std::optional<std::string>(found->second);
    });
    const std::optional<std::filesystem::path> home = env.home_dir();
    // generic_string() gives forward slashes on Windows too, as the rows are written.
    const std::optional<std::string> got =
        home ? std::optional<std::string>(home->generic_string()) : std::nullopt;
    HARNESS_CHECK_EQ(got, row.home, "{}", row.what);
  }
}

}  // namespace
}  // namespace tovin

namespace tovin::testing {

std::span<const harness::TestCase> environment_cases() {
  static constexpr harness::TestCase kCases[] = {
      home_is_xav_home_then_home_then_the_windows_profile_case,
  };
  // The span stays usable after the return because kCases has static storage.
  return kCases;
}

}  // namespace tovin::testing
