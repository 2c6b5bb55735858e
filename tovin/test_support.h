// What tovin's unit tests lay for the module under test: temporary homes with a perch, and perch
// records. Reading what tovin wrote back (files, spool rows) and the
// changelog texts come from the test kit; runs of the built program are process tests, under
// tests/tovin_process.
#ifndef TOVIN_TEST_SUPPORT_H_
#define TOVIN_TEST_SUPPORT_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "harness/check.h"
#include "testkit/temp_dir.h"

namespace tovin::testing {

// A fresh directory under the system's temporary directory, removed with its content at the end;
// one that cannot be made fails the case where it is declared.
class TempDir {
 public:
  explicit TempDir(harness::SourceLocation where = harness::SourceLocation::current())
      : dir_(testkit::temp_dir_for_case("tovin-test-", where)) {}
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  testkit::TempDir dir_;
};

// Lays <home>/tovinery/<name>/ with `ready` and a compact info.json.
std::filesystem::path make_perch(const std::filesystem::path& home, std::string_view name,
                                 std::string_view session_id, std::string_view mode = "listen");

// A home with perch "test-tovin" (session "test-session"), the six-entry changelog and, when
// given, a sentinel holding `stored_version`.
struct Home {
  TempDir dir;
  std::filesystem::path perch_dir;

  explicit Home(std::optional<std::string_view> stored_version);
  const std::filesystem::path& path() const { return dir.path(); }
  std::filesystem::path spool() const { return perch_dir / "spool.db"; }
  std::optional<std::string> sentinel() const;
};

}  // namespace tovin::testing

#endif  // TOVIN_TEST_SUPPORT_H_
