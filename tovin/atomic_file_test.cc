/*
 * Checks the temporary name pattern against accepted and refused names, then runs a real
 * replacement in a scratch directory to see which leftovers its sweep removes. The second case
 * relies on file ages: some entries are back-dated by an hour and the cutoff is set ten minutes
 * back. The cases are handed out as a span at the end.
 */
#include "tovin/atomic_file.h"

#include <fmt/ranges.h>

#include <chrono>
#include <string>

#include "harness/harness.h"
#include "testkit/files.h"
#include "tovin/test_os.h"
#include "tovin/test_registry.h"
#include "tovin/test_support.h"

namespace tovin::atomic_file_test {
namespace {

// Back-dates `path` by an hour, as a temporary file of a writer killed long ago would be.
void age(const std::filesystem::path& path) {
  testing::back_date(path, std::chrono::hours(1));
}

HARNESS_CASE_SCOPE(atomic_file::tests);

HARNESS_CASE(names_its_temporaries_by_one_pattern) {
  // The path need not exist, as only its file name is compared.
  const std::filesystem::path target = "/home/x/last-seen-version.json";
  for (std::string_view name :
       {".last-seen-version.json.AbC123", ".last-seen-version.json.000000"}) {
    HARNESS_CHECK_MSG(is_temporary_name_for(target, name), "{} is ours", name);
  }
  // Each name breaks the pattern in its own way: no leading dot, five or seven suffix characters,
  // a '-' in the suffix, another file's name, a doubled dot, and an 'X' where the second dot
  // belongs.
  for (std::string_view name :
       {"last-seen-version.json", ".last-seen-version.json.AbC12",
        ".last-seen-version.json.AbC1234", ".last-seen-version.json.AbC-23", ".other.json.AbC123",
        "..last-seen-version.json.AbC123", ".last-seen-version.jsonXAbC123"}) {
    HARNESS_CHECK_MSG(!is_temporary_name_for(target, name), "{} is not ours", name);
  }
}

HARNESS_CASE(the_next_writer_removes_only_old_temporaries_of_its_own_file) {
  testing::TempDir dir;
  const std::filesystem::path target = dir.path() / "state.json";
  const std::filesystem::path stale = dir.path() / ".state.json.Old001";
  const std::filesystem::path fresh = dir.path() / ".state.json.New001";
  const std::filesystem::path other = dir.path() / ".other.json.Old002";
  const std::filesystem::path stale_dir = dir.path() / ".state.json.Dir003";
  testkit::write_file_for_case(stale, "half");
  testkit::write_file_for_case(fresh, "a live writer's");
  testkit::write_file_for_case(other, "not this file's");
  // Its name and age both match, so only its being a directory keeps it from removal.
  std::filesystem::create_directory(stale_dir);
  // `fresh` is left out, so its modification time stays later than the cutoff.
  for (const auto& path : {stale, other, stale_dir}) {
    age(path);
  }
  const auto ten_minutes_ago = std::chrono::system_clock::now() - std::chrono::minutes(10);
  HARNESS_CHECK(replace_file_atomically(target, "{}", ten_minutes_ago));
  // The whole listing is compared, so a temporary left by this very write would fail the check
  // too. Of the four entries made beforehand only ".state.json.Old001" is gone.
  HARNESS_CHECK_EQ(
      fmt::format("{}", fmt::join(testkit::list_dir(dir.path()), " ")),
      std::string(".other.json.Old002 .state.json.Dir003 .state.json.New001 state.json"),
      "entries after the write");
  HARNESS_CHECK_EQ(testkit::read_file(target), std::string("{}"), "content");
}

}  // namespace
}  // namespace tovin::atomic_file_test

namespace tovin::testing {

std::span<const harness::TestCase> atomic_file_cases() {
  // Static, because the returned span does not own the array and must stay valid after the call.
  static constexpr harness::TestCase kCases[] = {
      atomic_file_test::names_its_temporaries_by_one_pattern_case,
      atomic_file_test::the_next_writer_removes_only_old_temporaries_of_its_own_file_case,
  };
  return kCases;
}

}  // namespace tovin::testing
