/*
 * Exercises locate_tovin on small directory trees built in a sandbox. The inputs are filled in by
 * hand, so the real variables and the real build directory play no part in the result. Since
 * locating only inspects files and never starts them, the executables are tiny placeholder
 * scripts. The cases check the located command's arguments on success and the error's kind, code
 * and context on failure.
 */
#include "tests/support/tovin_locate.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "testkit/files.h"
#include "testkit/system.h"
#include "testkit/text.h"
#include "tests/support/sandbox.h"
#include "tests/support/support_test_tables.h"

namespace support_test {
namespace tovin_locate_test {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// `name` as the platform spells an executable's file name.
std::string exe(const std::string& name) {
  return name + std::string(testkit::sys::kExecutableSuffix);
}

// Creates the missing parent directories first, since callers pass paths in directories that do
// not exist yet. The permissions are set after writing because the file must exist by then.
void make_executable(const fs::path& path) {
  fs::create_directories(path.parent_path());
  testkit::write_file_for_case(path, "#!/bin/sh\n");
  fs::permissions(path, fs::perms::owner_all);
}

HARNESS_CASE_SCOPE(tovin_locate);

HARNESS_CASE(published_path_wins_and_must_exist) {
  auto lock = ENV_LOCK.acquire();
  const support::Sandbox sandbox;
  const fs::path bin = sandbox.path() / "bin";
  // A usable `tovin` also lies beside the supposed test executable, so finding `other` below
  // proves that the published path takes precedence.
  make_executable(bin / exe("tovin"));
  const std::string other = testkit::sys::path_to_utf8(sandbox.path() / "other" / exe("tovin"));
  make_executable(testkit::sys::path_from_utf8(other));

  // Fields in order: published path, runner, own executable. The version_changelog file named here
  // is never created; only its directory matters to the search.
  support::LocateInputs inputs{other, std::nullopt, bin / exe("version_changelog")};
  testkit::Result<testkit::Command> located = support::locate_tovin(inputs);
  HARNESS_CHECK(located.ok());
  HARNESS_CHECK(located.value().argv() == Argv{other});

  // bin still holds a `tovin`, so an error here also shows that a bad published path does not fall
  // back to it.
  inputs.published_path = testkit::sys::path_to_utf8(sandbox.path() / "missing");
  located = support::locate_tovin(inputs);
  HARNESS_CHECK(!located.ok());
  // kOs, not kNotLocated: tovin_command chooses its failure message by this kind.
  HARNESS_CHECK(located.error().kind == testkit::Error::Kind::kOs);
  HARNESS_CHECK(testkit::contains(located.error().context, "VERSION_CHANGELOG_TOVIN="));
  HARNESS_CHECK_EQ(located.error().os_code, testkit::sys::kErrorNotFound,
                   "code for a missing path");

  // A directory is there, so "No such file or directory" would mislead.
  inputs.published_path = testkit::sys::path_to_utf8(bin);
  located = support::locate_tovin(inputs);
  HARNESS_CHECK(!located.ok());
  HARNESS_CHECK(located.error().kind == testkit::Error::Kind::kOs);
  HARNESS_CHECK_EQ(located.error().os_code, testkit::sys::kErrorIsDirectory,
                   "code for a directory");
  HARNESS_CHECK_EQ(located.error().context, "VERSION_CHANGELOG_TOVIN=" + *inputs.published_path,
                   "context");
}

// Where the test executable lies, and where `tovin` must be found from there.
HARNESS_CASE(beside_the_test_executable_or_one_up_from_deps) {
  auto lock = ENV_LOCK.acquire();
  struct Row {
    const char* tovin_dir;  // under the sandbox
    const char* test_dir;
    bool found;
  };
  // In the second row build_bin_dir turns bin/deps into bin, where `tovin` lies. In the last row
  // the search stays in bin and does not go down into deps.
  constexpr std::array kRows = {
      Row{"bin", "bin", true},
      Row{"bin", "bin/deps", true},
      Row{"bin/deps", "bin/deps", false},  // from deps/ the build's directory is the parent
      Row{"bin", "bin/tools", false},      // only the dependency directory looks one level up
      Row{"bin/deps", "bin", false},
  };
  for (const Row& row : kRows) {
    // A fresh sandbox for each row: a bin/tovin left by the first row would make the last row
    // succeed by mistake.
    const support::Sandbox sandbox;
    const fs::path tovin_dir = sandbox.path() / row.tovin_dir;
    const fs::path test_dir = sandbox.path() / row.test_dir;
    make_executable(tovin_dir / exe("tovin"));
    make_executable(test_dir / exe("version_changelog"));

    const testkit::Result<testkit::Command> located =
        support::locate_tovin({std::nullopt, std::nullopt, test_dir / exe("version_changelog")});
    HARNESS_CHECK_EQ(located.ok(), row.found, "{} from {}", row.tovin_dir, row.test_dir);
    // The rows expected to fail have no command to compare; for the others the path must be the
    // very file made above.
    if (located.ok()) {
      HARNESS_CHECK(located.value().argv() ==
                    Argv{testkit::sys::path_to_utf8(tovin_dir / exe("tovin"))});
    }
  }
}

// Without the suffix the file is not the platform's `tovin`; a runner's words lead the command.
HARNESS_CASE(suffix_and_runner) {
  auto lock = ENV_LOCK.acquire();
  const support::Sandbox sandbox;
  const fs::path bin = sandbox.path() / "bin";
  make_executable(bin / exe("tovin"));

  // The runner has two spaces in a row on purpose: no empty argument may come of them.
  const testkit::Result<testkit::Command> located =
      support::locate_tovin({std::nullopt, "qemu-x86_64  -L /x", bin / exe("version_changelog")});
  HARNESS_CHECK(located.ok());
  // The outer parentheses keep the macro from splitting its argument at the commas inside the
  // braces.
  HARNESS_CHECK(located.value().argv() ==
                (Argv{"qemu-x86_64", "-L", "/x", testkit::sys::path_to_utf8(bin / exe("tovin"))}));

  // Where the suffix is empty both names are the same, so there would be nothing to tell apart.
  if (!testkit::sys::kExecutableSuffix.empty()) {
    // After the rename a file called "tovin" is still in bin, but the search asks for the name
    // with the suffix and must report that one as missing.
    fs::rename(bin / exe("tovin"), bin / "tovin");
    const testkit::Result<testkit::Command> bare =
        support::locate_tovin({std::nullopt, std::nullopt, bin / exe("version_changelog")});
    HARNESS_CHECK(!bare.ok());
    HARNESS_CHECK_MSG(testkit::contains(bare.error().context, "no `" + exe("tovin") + "`"), "{}",
                      bare.error().context);
  }
}

HARNESS_CASE(not_found_names_the_variable_and_lists_what_it_sees) {
  auto lock = ENV_LOCK.acquire();
  const support::Sandbox sandbox;
  const fs::path bin = sandbox.path() / "bin";
  // Made in the reverse of alphabetical order, while the message must list tovin_unit_test first.
  make_executable(bin / exe("version_changelog"));
  make_executable(bin / exe("tovin_unit_test"));
  // A plain file without execute permission or an executable suffix, which the listing must leave
  // out.
  testkit::write_file_for_case(bin / "notes.txt", "");

  const testkit::Result<testkit::Command> located =
      support::locate_tovin({std::nullopt, std::nullopt, bin / exe("version_changelog")});
  HARNESS_CHECK(!located.ok());
  HARNESS_CHECK(located.error().kind == testkit::Error::Kind::kNotLocated);
  const std::string& message = located.error().context;
  HARNESS_CHECK_MSG(testkit::contains(message, "VERSION_CHANGELOG_TOVIN is unset"), "{}", message);
  // Matching both names with the separator between them checks the order and the joining in one
  // go.
  HARNESS_CHECK_MSG(
      testkit::contains(message, exe("tovin_unit_test") + ", " + exe("version_changelog")), "{}",
      message);
  HARNESS_CHECK_MSG(!testkit::contains(message, "notes.txt"), "{}", message);
}

#ifndef _WIN32
// Listing the directory would say there is no `tovin` while one lies right there. (Windows has no
// execute bit: a file with the suffix is executable.)
HARNESS_CASE(a_tovin_that_is_not_executable_is_named) {
  auto lock = ENV_LOCK.acquire();
  const support::Sandbox sandbox;
  const fs::path bin = sandbox.path() / "bin";
  make_executable(bin / "version_changelog");
  testkit::write_file_for_case(bin / "tovin", "#!/bin/sh\n");
  // Replaces the permissions outright, so no execute bit remains for anyone, while the file can
  // still be read and is a regular file.
  fs::permissions(bin / "tovin", fs::perms::owner_read | fs::perms::owner_write);

  const testkit::Result<testkit::Command> located =
      support::locate_tovin({std::nullopt, std::nullopt, bin / "version_changelog"});
  HARNESS_CHECK(!located.ok());
  HARNESS_CHECK(located.error().kind == testkit::Error::Kind::kNotLocated);
  // Comparing the whole context, not a part of it, shows that no list of executables was appended.
  HARNESS_CHECK_EQ(located.error().context,
                   "VERSION_CHANGELOG_TOVIN is unset and " + testkit::display_path(bin / "tovin") +
                       " is not executable",
                   "message");
}
#endif

// The last entry shares its case's `#ifndef`, as the name does not exist on Windows.
constexpr std::array kTests = {
    published_path_wins_and_must_exist_case,
    beside_the_test_executable_or_one_up_from_deps_case,
    suffix_and_runner_case,
    not_found_names_the_variable_and_lists_what_it_sees_case,
#ifndef _WIN32
    a_tovin_that_is_not_executable_is_named_case,
#endif
};

}  // namespace
}  // namespace tovin_locate_test

// The span refers to a constexpr array at namespace scope, so it stays valid for the whole run.
std::span<const harness::TestCase> tovin_locate_tests() {
  return tovin_locate_test::kTests;
}

}  // namespace support_test
