// The permission bits of the files tovin writes in the home: a new file gets what the user's umask
// leaves, and a rewritten sentinel keeps the bits its user gave the one it replaces.
#include <fmt/format.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "harness/harness.h"
#include "tests/support/sentinel.h"
#include "tests/support/tovin_command.h"
#include "tests/tovin_process/process_fixture.h"
#include "tests/tovin_process/tovin_process_cases.h"

namespace tovin_process {
namespace {

struct ModeCase {
  std::string_view label;
  mode_t umask;
  std::optional<mode_t> existing;  // the sentinel's bits before the run; none: no sentinel
};

constexpr ModeCase kModeCases[] = {
    {"umask 022, no sentinel", 022, std::nullopt}, {"umask 077, no sentinel", 077, std::nullopt},
    {"umask 022, a 0600 sentinel", 022, 0600},     {"umask 022, a 0640 sentinel", 022, 0640},
    {"umask 077, a 0644 sentinel", 077, 0644},
};

// What a file created with 0666 gets under `umask`.
mode_t new_file_mode(mode_t umask) {
  return 0666 & ~umask;
}

std::optional<mode_t> mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return st.st_mode & 07777;
}

std::string octal(std::optional<mode_t> mode) {
  return mode ? fmt::format("{:04o}", *mode) : std::string("no file");
}

std::string with_umask(mode_t umask) {
  return fmt::format("umask {:03o}; exec \"$@\"", umask);
}

// The version a home for `c` starts with: 1.10.9 when it has a sentinel.
std::optional<std::string_view> stored_version(const ModeCase& c) {
  return c.existing ? std::optional<std::string_view>("1.10.9") : std::nullopt;
}

// Gives the sentinel of `home`, if `c` has one, the bits of `c`.
void set_sentinel_bits(const Home& home, const ModeCase& c) {
  if (c.existing) {
    std::filesystem::permissions(support::sentinel_path(home.path()),
                                 static_cast<std::filesystem::perms>(*c.existing));
  }
}

// `program` run as version-remind 1.10.10 in `home`.
testkit::Command version_remind_in(testkit::Command program, const Home& home) {
  program.arg("version-remind")
      .arg("1.10.10")
      .set_env("XAV_HOME", home.path().string())
      .set_env("HOME", home.path().string())
      .set_env("XAV_TRAMPOLINE_GUARD", "1");
  return program;
}

HARNESS_CASE(the_sentinel_tovin_writes_takes_the_umask_or_keeps_its_bits) {
  for (const ModeCase& c : kModeCases) {
    const mode_t expected = c.existing.value_or(new_file_mode(c.umask));
    const testkit::Command program = through_shell(with_umask(c.umask), support::tovin_command());
    for (const std::string_view subcommand : {"hook-idle", "version-remind"}) {
      const Home home(stored_version(c));
      set_sentinel_bits(home, c);
      const testkit::Output result = run(
          subcommand == "hook-idle" ? support::hook_idle_command(program, home.path(), "1.10.10")
                                          .payload(std::string(kPayload))
                                    : version_remind_in(program, home));
      HARNESS_CHECK_EQ(result.status.code(), 0, "{} exit code, {}; stderr: {}", subcommand, c.label,
                       result.stderr_bytes);
      HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                       "sentinel after {}, {}", subcommand, c.label);
      HARNESS_CHECK_EQ(octal(mode_of(support::sentinel_path(home.path()))), octal(expected),
                       "sentinel's bits after {}, {}", subcommand, c.label);
    }
  }
}

// The intent is always a new file, whatever the sentinel's bits: it takes the umask's. Seen by
// stopping the run once the intent is in place, before anything is inserted.
HARNESS_CASE(a_new_intent_takes_the_umask) {
  for (const ModeCase& c : kModeCases) {
    if (!c.existing) {
      continue;  // a first version is recorded without an intent
    }
    const Home home(stored_version(c));
    set_sentinel_bits(home, c);
    testkit::Command stopped = support::hook_idle_command(
        through_shell(with_umask(c.umask), testkit::Command({fault_points_binary().string()})),
        home.path(), "1.10.10");
    stopped.payload(std::string(kPayload)).set_env("TOVIN_KILL_AT", "notice-intent-written");
    const testkit::Output death = run(stopped);
    HARNESS_CHECK_EQ(death.status.signal(), std::optional<int>(SIGKILL),
                     "the run stopped with its intent in place, {}; exit code {}, stderr: {}",
                     c.label, death.status.code(), death.stderr_bytes);
    HARNESS_CHECK_EQ(octal(mode_of(home.path() / ".tovin-notice-intent.json")),
                     octal(new_file_mode(c.umask)), "intent's bits, {}", c.label);
  }
}

}  // namespace

std::span<const harness::TestCase> file_mode_cases() {
  static constexpr harness::TestCase kCases[] = {
      harness::integration(the_sentinel_tovin_writes_takes_the_umask_or_keeps_its_bits_case),
      harness::integration(a_new_intent_takes_the_umask_case),
  };
  return kCases;
}

}  // namespace tovin_process
