/*
 * Checks how `tovin` is located, using small directory trees in a sandbox and LocateInputs filled
 * in by hand, so the result does not hang on the variables the test run was started with. The
 * cases cover the published path, the neighbour of the test executable, and the two reports for
 * finding nothing usable. Each takes ENV_LOCK before it makes its sandbox and holds it to the end.
 * The located commands are only inspected through their argv, not run.
 */
#include "tests/support/tovin_locate.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "testkit/files.h"
#include "testkit/text.h"
#include "tests/support/sandbox.h"
#include "tests/support/support_test_tables.h"

namespace support_test {
namespace tovin_locate_test {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// The parent directories come first because the file is written straight into them. The mode is
// then replaced as a whole with owner read, write and execute, whatever mode the write left.
void make_executable(const fs::path& path) {
  fs::create_directories(path.parent_path());
  testkit::write_file_for_case(path, "#!/bin/sh\n");
  fs::permissions(path, fs::perms::owner_all);
}

HARNESS_CASE_SCOPE(tovin_locate);

// Two usable `tovin` files exist, so the argv shows which one was chosen. The one in `bin` stays
// in place throughout, which makes the later failures proof that a bad published path does not
// fall back to it.
HARNESS_CASE(published_path_wins_and_must_exist) {
  auto lock = ENV_LOCK.acquire();
  const support::Sandbox sandbox;
  const fs::path bin = sandbox.path() / "bin";
  make_executable(bin / "tovin");
  make_executable(sandbox.path() / "other" / "tovin");

  // `bin / "version_changelog"` is not created here: locating uses only its parent directory.
  support::LocateInputs inputs{(sandbox.path() / "other" / "tovin").string(), std::nullopt,
                               bin / "version_changelog"};
  testkit::Result<testkit::Command> located = support::locate_tovin(inputs);
  HARNESS_CHECK(located.ok());
  HARNESS_CHECK(located.value().argv() == Argv{(sandbox.path() / "other" / "tovin").string()});

  inputs.published_path = (sandbox.path() / "missing").string();
  located = support::locate_tovin(inputs);
  HARNESS_CHECK(!located.ok());
  HARNESS_CHECK(located.error().kind == testkit::Error::Kind::kOs);
  HARNESS_CHECK(testkit::contains(located.error().context, "VERSION_CHANGELOG_TOVIN="));
  HARNESS_CHECK_EQ(located.error().os_code, ENOENT, "errno for a missing path");

  // A directory is there, so "No such file or directory" would mislead.
  inputs.published_path = bin.string();
  located = support::locate_tovin(inputs);
  HARNESS_CHECK(!located.ok());
  HARNESS_CHECK(located.error().kind == testkit::Error::Kind::kOs);
  HARNESS_CHECK_EQ(located.error().os_code, EISDIR, "errno for a directory");
  HARNESS_CHECK_EQ(located.error().context, "VERSION_CHANGELOG_TOVIN=" + bin.string(), "context");
}

HARNESS_CASE(beside_the_test_executable) {
  auto lock = ENV_LOCK.acquire();
  const support::Sandbox sandbox;
  const fs::path bin = sandbox.path() / "bin";
  make_executable(bin / "tovin");

  // The runner has two spaces after its first word. Splitting gives "qemu-x86_64", "", "-L" and
  // "/x"; the empty piece must go, or the runner would receive an empty argument.
  const testkit::Result<testkit::Command> located =
      support::locate_tovin({std::nullopt, "qemu-x86_64  -L /x", bin / "version_changelog"});
  HARNESS_CHECK(located.ok());
  HARNESS_CHECK(located.value().argv() ==
                (Argv{"qemu-x86_64", "-L", "/x", (bin / "tovin").string()}));
}

HARNESS_CASE(not_found_names_the_variable_and_lists_what_it_sees) {
  auto lock = ENV_LOCK.acquire();
  const support::Sandbox sandbox;
  const fs::path bin = sandbox.path() / "bin";
  make_executable(bin / "version_changelog");
  make_executable(bin / "tovin_unit_test");
  // Does not go through make_executable, so it stands for the ordinary files that the listing must
  // leave out.
  testkit::write_file_for_case(bin / "notes.txt", "");

  const testkit::Result<testkit::Command> located =
      support::locate_tovin({std::nullopt, std::nullopt, bin / "version_changelog"});
  HARNESS_CHECK(!located.ok());
  HARNESS_CHECK(located.error().kind == testkit::Error::Kind::kNotLocated);
  const std::string& message = located.error().context;
  HARNESS_CHECK_MSG(testkit::contains(message, "VERSION_CHANGELOG_TOVIN is unset"), "{}", message);
  // One string checks both order and separator: "tovin_unit_test" sorts before
  // "version_changelog", although it was created second.
  HARNESS_CHECK_MSG(testkit::contains(message, "tovin_unit_test, version_changelog"), "{}",
                    message);
  HARNESS_CHECK_MSG(!testkit::contains(message, "notes.txt"), "{}", message);
}

// Listing the directory would say there is no `tovin` while one lies right there.
HARNESS_CASE(a_tovin_that_is_not_executable_is_named) {
  auto lock = ENV_LOCK.acquire();
  const support::Sandbox sandbox;
  const fs::path bin = sandbox.path() / "bin";
  make_executable(bin / "version_changelog");
  testkit::write_file_for_case(bin / "tovin", "#!/bin/sh\n");
  // Sets mode 0600 outright, so the case does not depend on the permissions the write gave the
  // file.
  fs::permissions(bin / "tovin", fs::perms::owner_read | fs::perms::owner_write);

  const testkit::Result<testkit::Command> located =
      support::locate_tovin({std::nullopt, std::nullopt, bin / "version_changelog"});
  HARNESS_CHECK(!located.ok());
  HARNESS_CHECK(located.error().kind == testkit::Error::Kind::kNotLocated);
  // Comparing the whole message also proves that the listing is absent, even though an executable
  // `version_changelog` lies in the same directory.
  HARNESS_CHECK_EQ(located.error().context,
                   "VERSION_CHANGELOG_TOVIN is unset and " + testkit::display_path(bin / "tovin") +
                       " is not executable",
                   "message");
}

// A new case must be added here as well, since tovin_locate_tests hands out just this array. The
// array has static storage, so the span stays valid after the return.
constexpr std::array kTests = {
    published_path_wins_and_must_exist_case,
    beside_the_test_executable_case,
    not_found_names_the_variable_and_lists_what_it_sees_case,
    a_tovin_that_is_not_executable_is_named_case,
};

}  // namespace
}  // namespace tovin_locate_test

std::span<const harness::TestCase> tovin_locate_tests() {
  return tovin_locate_test::kTests;
}

}  // namespace support_test
