// Runs of the built `tovin` as a child: version-remind and the command line itself.
#include <string>

#include "harness/harness.h"
#include "tovin/build_info.h"
#include "tovin/test_registry.h"
#include "tovin/test_support.h"

namespace tovin::cli {
namespace {

// Both variables point at the test's own directory, so home_dir gives that directory whichever of
// the two it picks, and the child leaves the user's real home alone.
testkit::Command tovin(const std::filesystem::path& home, std::vector<std::string> args) {
  testkit::Command command = testing::tovin_command(std::move(args));
  command.set_env("XAV_HOME", home.string()).set_env("HOME", home.string());
  return command;
}

// Changes ASCII letters only and so does not depend on the locale. It lets the refusal test match
// the message whatever its capitals.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

void version_remind_records_a_valid_version() {
  for (std::string_view version : {"1.10.9", "2.0.0-rc.1+build.5", "0.0.0"}) {
    testing::TempDir home;
    // An older version is already recorded, so the test shows that the command replaces the file
    // and not merely that it can create one.
    testing::write_file(home.path() / "last-seen-version.json", R"({"version":"1.10.10"})");
    const testkit::Output result =
        testing::run(tovin(home.path(), {"version-remind", std::string(version)}));
    HARNESS_CHECK_EQ(result.status.code(), 0, "exit code for {}; stderr: {}", version,
                     result.stderr_bytes);
    // The whole file is compared, so a trailing newline or a remnant of the old content would
    // fail. The doubled braces are fmt's escape for single ones: 0.0.0 gives {"version":"0.0.0"}.
    HARNESS_CHECK_EQ(testing::read_file(home.path() / "last-seen-version.json"),
                     std::string(fmt::format(R"({{"version":"{}"}})", version)), "sentinel for {}",
                     version);
  }
}

// Near misses of a semantic version: a leading "v", a leading zero in the major number or in a
// numeric pre-release part, a missing patch number, a trailing space, and surrounding quotes. The
// space case shows that the argument is not trimmed before it is checked.
void version_remind_refuses_what_is_not_semver() {
  for (std::string_view bad :
       {"not-a-version", "v1.10.9", "01.10.9", "1.10", "1.10.9 ", "", "\"1.0.0\"", "1.0.0-01"}) {
    testing::TempDir home;
    const testkit::Output result =
        testing::run(tovin(home.path(), {"version-remind", std::string(bad)}));
    // Status 1 sets this refusal apart from a command line the parser rejects, which ends with the
    // parser's own code.
    HARNESS_CHECK_EQ(result.status.code(), 1, "exit code for {:?}", bad);
    HARNESS_CHECK_MSG(
        lower(result.stderr_bytes).find("not a valid semver version") != std::string::npos,
        "stderr for {:?}: {}", bad, result.stderr_bytes);
    HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout for {:?}", bad);
    // The home starts out empty, so anything written before the version is checked would show up
    // here.
    HARNESS_CHECK_MSG(testing::list_dir(home.path()).empty(), "{:?} left files in the home", bad);
  }
}

// Here the parser fails before version_remind::run is reached, so the home must stay empty. The
// usage text has to be that of the subcommand, which run selects by asking which command was
// parsed.
void version_remind_without_argument_shows_usage() {
  testing::TempDir home;
  const testkit::Output result = testing::run(tovin(home.path(), {"version-remind"}));
  HARNESS_CHECK_MSG(result.status.code() != 0, "exit code {}", result.status.code());
  HARNESS_CHECK_MSG(result.stderr_bytes.find("version is required") != std::string::npos,
                    "stderr: {}", result.stderr_bytes);
  HARNESS_CHECK_MSG(result.stderr_bytes.find("Usage: tovin version-remind") != std::string::npos,
                    "stderr: {}", result.stderr_bytes);
  HARNESS_CHECK(testing::list_dir(home.path()).empty());

  // With no arguments at all, require_subcommand(1) makes the parse fail. Only a non-zero status
  // and some explanation are required, not exact wording.
  const testkit::Output no_command = testing::run(tovin(home.path(), {}));
  HARNESS_CHECK_MSG(no_command.status.code() != 0, "exit code {}", no_command.status.code());
  HARNESS_CHECK_MSG(!no_command.stderr_bytes.empty(), "no command must explain itself");
}

// The two extra arguments make argc 4, so run_process does not take its shortcut for a bare
// hook-idle. The call goes through the full parser, where allow_extras is what keeps the status at
// 0.
void hook_idle_ignores_unexpected_arguments() {
  testing::Home home("1.10.10");
  testkit::Command command = testing::tovin_command({"hook-idle", "--from-a-newer-host", "x"});
  command.set_env("XAV_HOME", home.path().string())
      .set_env("XAV_OVERRIDE_PKG_VERSION", "1.10.10")
      .payload(R"({"session_id":"test-session"})");
  const testkit::Output result = testing::run(command);
  HARNESS_CHECK_EQ(result.status.code(), 0, "exit code; stderr: {}", result.stderr_bytes);
  HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout");
  // Finding the argument's name on standard error shows that it was reported, not silently
  // dropped.
  HARNESS_CHECK_MSG(result.stderr_bytes.find("--from-a-newer-host") != std::string::npos,
                    "stderr: {}", result.stderr_bytes);
}

// The parser signals --version by throwing a ParseError with the success code. run passes that to
// app.exit, which prints the version and a newline on standard output.
void reports_the_built_version() {
  testing::TempDir home;
  const testkit::Output result = testing::run(tovin(home.path(), {"--version"}));
  HARNESS_CHECK_EQ(result.status.code(), 0, "exit code");
  HARNESS_CHECK_EQ(result.stdout_bytes, std::string(built_version()) + "\n", "stdout");
}

}  // namespace
}  // namespace tovin::cli

namespace tovin::testing {

// The table is static, so the returned span stays valid after the call. A new test needs its own
// row here, as nothing else in this file refers to the test functions.
std::span<const harness::TestCase> cli_cases() {
  static constexpr harness::TestCase kCases[] = {
      harness::make_case("cli::tests::version_remind_records_a_valid_version",
                         &cli::version_remind_records_a_valid_version,
                         harness::CaseKind::kIntegration),
      harness::make_case("cli::tests::version_remind_refuses_what_is_not_semver",
                         &cli::version_remind_refuses_what_is_not_semver,
                         harness::CaseKind::kIntegration),
      harness::make_case("cli::tests::version_remind_without_argument_shows_usage",
                         &cli::version_remind_without_argument_shows_usage,
                         harness::CaseKind::kIntegration),
      harness::make_case("cli::tests::hook_idle_ignores_unexpected_arguments",
                         &cli::hook_idle_ignores_unexpected_arguments,
                         harness::CaseKind::kIntegration),
      harness::make_case("cli::tests::reports_the_built_version", &cli::reports_the_built_version,
                         harness::CaseKind::kIntegration),
  };
  return kCases;
}

}  // namespace tovin::testing
