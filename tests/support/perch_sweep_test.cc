/*
 * Runs the sweep over a sandbox holding each kind of entry it must tell apart: plain directories,
 * a file, a link to a directory, a dangling link and a name that is not UTF-8. The names that come
 * back are compared as one sorted list, so both a missing and an extra entry fail the case.
 */
#include "tests/support/perch_sweep.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "testkit/files.h"
#include "tests/support/sandbox.h"
#include "tests/support/support_test_tables.h"

namespace support_test {
namespace perch_sweep_test {
namespace {

namespace fs = std::filesystem;

HARNESS_CASE_SCOPE(perch_sweep);

HARNESS_CASE(sweeps_directories_and_links_to_them_only) {
  auto lock = ENV_LOCK.acquire();
  const support::Sandbox sandbox;
  const fs::path tovinery = sandbox.path() / "tovinery";
  // A sweep with no perches laid must give an empty list and not an error.
  HARNESS_CHECK(support::swept_perch_dirs(sandbox.path()).empty());

  fs::create_directories(tovinery / "alpha");
  fs::create_directories(tovinery / "beta-psyche");
  testkit::write_file_for_case(tovinery / "a-file", "");
  fs::create_directory_symlink(tovinery / "alpha", tovinery / "link-to-alpha");
  fs::create_symlink(tovinery / "nowhere", tovinery / "dangling");
  fs::create_directories(tovinery / "name-\xFF");

  std::vector<std::string> names;
  for (const fs::path& dir : support::swept_perch_dirs(sandbox.path())) {
    // A link is reported by its own path, not its target's, so "link-to-alpha" also has this
    // parent and appears beside "alpha".
    HARNESS_CHECK(dir.parent_path() == tovinery);
    names.push_back(support::perch_name_of(dir));
  }
  // The file system's listing order is unspecified, so sort before comparing.
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected = {"alpha", "beta-psyche", "link-to-alpha",
                                             "name-\xEF\xBF\xBD"};
  HARNESS_CHECK(names == expected);
}

// A new case must be added here too, or the span below leaves it out.
constexpr std::array kTests = {
    sweeps_directories_and_links_to_them_only_case,
};

}  // namespace
}  // namespace perch_sweep_test

std::span<const harness::TestCase> perch_sweep_tests() {
  return perch_sweep_test::kTests;
}

}  // namespace support_test
