// Runs of the built `tovin` as a child: version-remind and the command line itself.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <vector>

#include "harness/harness.h"
#include "testkit/files.h"
#include "testkit/system.h"
#include "testkit/text.h"
#include "tests/support/sandbox.h"
#include "tests/support/tovin_command.h"
#include "tests/tovin_process/process_fixture.h"
#include "tests/tovin_process/tovin_process_cases.h"

namespace tovin_process {
namespace {

// Far past any integer type; a Windows command line holds 32,767 characters at most.
#ifdef _WIN32
constexpr std::size_t kLongNumberDigits = 30'000;
#else
// Linux caps a single argument at 131,072 bytes with 4 KiB pages, so 100,000 digits and a short
// prefix still fit; a much larger count would make the exec fail before tovin ran.
constexpr std::size_t kLongNumberDigits = 100'000;
#endif

// `tovin ARGS...` with `home` as its home directory.
testkit::Command tovin(const std::filesystem::path& home, std::vector<std::string> args) {
  testkit::Command command = support::tovin_command();
  for (std::string& arg : args) {
    command.arg(std::move(arg));
  }
  const std::string home_text = testkit::sys::path_to_utf8(home);
  // All the home variables point at the same directory, so whichever one the child consults, it
  // stays out of the real home of the user running the tests.
  command.set_env("XAV_HOME", home_text)
      .set_env("HOME", home_text)
      .set_env("USERPROFILE", home_text);
  return command;
}

HARNESS_CASE(version_remind_records_a_valid_version) {
  // No length decides what a version is: past 256 bytes, and near what one argument may carry.
  const std::string long_prerelease = "1.10.9-" + std::string(300, 'a');
  // The patch number is all nines, so a parser that converts it to an integer would overflow. With
  // the "1.10." prefix the argument is 100,005 bytes, or 30,005 on Windows.
  const std::string long_number = "1.10." + std::string(kLongNumberDigits, '9');
  // The views borrow from the two named strings above, which must outlive the loop; building the
  // long strings inside the list would leave the views dangling.
  for (std::string_view version :
       {std::string_view("1.10.9"), std::string_view("2.0.0-rc.1+build.5"),
        std::string_view("0.0.0"), std::string_view(long_prerelease),
        std::string_view(long_number)}) {
    const support::Sandbox home;
    // The seed differs from every version tried, so a run that writes nothing cannot pass. It is
    // also newer than 1.10.9 and 0.0.0, which shows that a lower version replaces a higher one.
    testkit::write_file_for_case(home.path() / "last-seen-version.json",
                                 R"({"version":"1.10.10"})");
    const testkit::Output result =
        run(tovin(home.path(), {"version-remind", std::string(version)}));
    // Messages quote at most 20 characters of the version, or a failure would print up to 100,000
    // digits; substr simply stops early on shorter ones.
    HARNESS_CHECK_EQ(result.status.code(), 0, "exit code for {}; stderr: {}", version.substr(0, 20),
                     result.stderr_bytes);
    // The comparison is byte for byte, so added spaces or a final newline in the file would fail.
    // The doubled braces are fmt escapes: 1.10.9 gives {"version":"1.10.9"}.
    HARNESS_CHECK_EQ(testkit::read_file(home.path() / "last-seen-version.json"),
                     std::string(fmt::format(R"({{"version":"{}"}})", version)), "sentinel for {}",
                     version.substr(0, 20));
  }
}

HARNESS_CASE(version_remind_refuses_what_is_not_semver) {
  // Semver forbids leading zeros in numeric parts, hence 01.10.9 and the prerelease 01, while a
  // lone 0 is fine. The trailing space and the quoted version show that input is not trimmed or
  // unquoted first.
  for (std::string_view bad :
       {"not-a-version", "v1.10.9", "01.10.9", "1.10", "1.10.9 ", "", "\"1.0.0\"", "1.0.0-01"}) {
    const support::Sandbox home;
    const testkit::Output result = run(tovin(home.path(), {"version-remind", std::string(bad)}));
    HARNESS_CHECK_EQ(result.status.code(), 1, "exit code for {:?}", bad);
    // The output is lowered before the search, so the phrase looked for must itself stay in lower
    // case.
    HARNESS_CHECK_MSG(
        testkit::lower_for_ascii_search(result.stderr_bytes).find("not a valid semver version") !=
            std::string::npos,
        "stderr for {:?}: {}", bad, result.stderr_bytes);
    HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout for {:?}", bad);
    // Nothing was seeded in this home, so an empty listing also rules out a lock or temporary file
    // left by the refused run.
    HARNESS_CHECK_MSG(testkit::list_dir(home.path()).empty(), "{:?} left files in the home", bad);
  }
}

HARNESS_CASE(version_remind_without_argument_shows_usage) {
  const support::Sandbox home;
  const testkit::Output result = run(tovin(home.path(), {"version-remind"}));
  HARNESS_CHECK_MSG(result.status.code() != 0, "exit code {}", result.status.code());
  HARNESS_CHECK_MSG(result.stderr_bytes.find("version is required") != std::string::npos,
                    "stderr: {}", result.stderr_bytes);
  HARNESS_CHECK_MSG(result.stderr_bytes.find("Usage: tovin version-remind") != std::string::npos,
                    "stderr: {}", result.stderr_bytes);
  HARNESS_CHECK(testkit::list_dir(home.path()).empty());

  const testkit::Output no_command = run(tovin(home.path(), {}));
  HARNESS_CHECK_MSG(no_command.status.code() != 0, "exit code {}", no_command.status.code());
  HARNESS_CHECK_MSG(!no_command.stderr_bytes.empty(), "no command must explain itself");
}

// A word the parser does not know is named back, whether it stands alone, before others or as an
// option, and the usage follows; nothing is written in the home.
HARNESS_CASE(an_unknown_word_is_named) {
  struct Row {
    std::vector<std::string> args;
    std::string_view expected;
  };
  // hook-idl is one letter short of a real command and is followed by a valid one: the first word
  // must be reported, not skipped in favour of the second.
  const Row rows[] = {
      {{"bogus"}, "tovin: unknown command: bogus\n"},
      {{"hook-idl", "version-remind"}, "tovin: unknown command: hook-idl\n"},
      {{"--bogus", "hook-idle"}, "tovin: unknown option: --bogus\n"},
  };
  for (const Row& row : rows) {
    const support::Sandbox home;
    // The helper takes its arguments by value and moves from that copy, so the row's words are
    // still intact for the messages below.
    const testkit::Output result = run(tovin(home.path(), row.args));
    const std::string words = fmt::format("{}", fmt::join(row.args, " "));
    HARNESS_CHECK_MSG(result.status.code() != 0, "exit code of `tovin {}`", words);
    // The expected text ends in a newline and must open stderr, so neither a line before it nor
    // extra words on it would pass.
    HARNESS_CHECK_MSG(result.stderr_bytes.starts_with(row.expected), "stderr of `tovin {}`: {}",
                      words, result.stderr_bytes);
    HARNESS_CHECK_MSG(testkit::contains(result.stderr_bytes, "Usage: tovin"),
                      "stderr of `tovin {}`: {}", words, result.stderr_bytes);
    HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout of `tovin {}`", words);
    HARNESS_CHECK_MSG(testkit::list_dir(home.path()).empty(), "`tovin {}` left files", words);
  }
}

HARNESS_CASE(hook_idle_ignores_unexpected_arguments) {
  // The stored version equals the override set below, so no version change is pending and the run
  // only has the stray arguments to report.
  Home home("1.10.10");
  testkit::Command command = support::tovin_command();
  command.arg("hook-idle")
      .arg("--from-a-newer-host")
      .arg("x")
      .set_env("XAV_HOME", home.path().string())
      .set_env("XAV_OVERRIDE_PKG_VERSION", "1.10.10")
      .payload(R"({"session_id":"test-session"})");
  const testkit::Output result = run(command);
  HARNESS_CHECK_EQ(result.status.code(), 0, "exit code; stderr: {}", result.stderr_bytes);
  HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout");
  HARNESS_CHECK_MSG(result.stderr_bytes.find("--from-a-newer-host") != std::string::npos,
                    "stderr: {}", result.stderr_bytes);
}

HARNESS_CASE(reports_the_built_version) {
  const support::Sandbox home;
  const testkit::Output result = run(tovin(home.path(), {"--version"}));
  HARNESS_CHECK_EQ(result.status.code(), 0, "exit code");
  // The macro has to expand to a string literal, because it is joined to the newline at compile
  // time.
  HARNESS_CHECK_EQ(result.stdout_bytes, std::string(TOVIN_EXPECTED_VERSION "\n"), "stdout");
}

}  // namespace

std::span<const harness::TestCase> command_line_cases() {
  // The returned span does not own its elements, so the array must be static to outlive the call.
  // A new case needs an entry here to be part of that span.
  static constexpr harness::TestCase kCases[] = {
      harness::integration(version_remind_records_a_valid_version_case),
      harness::integration(version_remind_refuses_what_is_not_semver_case),
      harness::integration(version_remind_without_argument_shows_usage_case),
      harness::integration(an_unknown_word_is_named_case),
      harness::integration(hook_idle_ignores_unexpected_arguments_case),
      harness::integration(reports_the_built_version_case),
  };
  return kCases;
}

}  // namespace tovin_process
