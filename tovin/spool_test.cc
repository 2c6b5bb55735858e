#include "tovin/spool.h"

#include <sqlite3.h>

#include <memory>
#include <string>

#include "harness/harness.h"
#include "tovin/test_registry.h"
#include "tovin/test_support.h"

namespace tovin::spool {
namespace {

using namespace std::chrono_literals;

void creates_the_table_and_appends_rows() {
  testing::TempDir dir;
  const std::filesystem::path path = dir.path() / "spool.db";
  // Quotes and SQL in the body must arrive as text, not as statements.
  const std::string tricky = "it's \"quoted\"'); DROP TABLE messages; --\n\xE2\x80\x94 done";
  HARNESS_CHECK(append_message(path, "version-change", "first").is_ok());
  HARNESS_CHECK(append_message(path, "version-change", tricky).is_ok());
  HARNESS_CHECK(append_message(path, "someone-else", "other").is_ok());
  HARNESS_CHECK_EQ(testing::version_change_rows(path), std::int64_t{2}, "version-change rows");
  HARNESS_CHECK_EQ(testing::latest_version_change_body(path), std::optional<std::string>(tricky),
                   "newest body, byte for byte");
}

void refuses_a_file_that_is_not_a_database() {
  testing::TempDir dir;
  const std::filesystem::path path = dir.path() / "spool.db";
  const std::string garbage(4096, 'x');
  testing::write_file(path, garbage);
  const Status status = append_message(path, "version-change", "body");
  HARNESS_CHECK(!status.is_ok());
  HARNESS_CHECK_MSG(status.message().find("not a database") != std::string::npos, "message: {}",
                    status.message());
  HARNESS_CHECK_EQ(testing::read_file(path), std::optional<std::string>(garbage), "file untouched");

  std::filesystem::create_directory(dir.path() / "dir.db");
  HARNESS_CHECK(!append_message(dir.path() / "dir.db", "version-change", "body").is_ok());
}

void opens_below_linked_directories_but_not_through_a_linked_spool() {
  testing::TempDir dir;
  const std::filesystem::path real = dir.path() / "real";
  std::filesystem::create_directory(real);
  std::filesystem::create_directory_symlink(real, dir.path() / "linked-home");
  HARNESS_CHECK(append_message(dir.path() / "linked-home" / "spool.db", "version-change", "a"));
  HARNESS_CHECK_EQ(testing::version_change_rows(real / "spool.db"), std::int64_t{1}, "rows");

  std::filesystem::create_symlink(real / "spool.db", dir.path() / "spool.db");
  const Status linked = append_message(dir.path() / "spool.db", "version-change", "b");
  HARNESS_CHECK(!linked.is_ok());
  HARNESS_CHECK_MSG(linked.message().find("symbolic link") != std::string::npos, "message: {}",
                    linked.message());
  HARNESS_CHECK_EQ(testing::version_change_rows(real / "spool.db"), std::int64_t{1},
                   "rows after the refusal");
}

void gives_up_on_a_lock_held_past_the_timeout() {
  testing::TempDir dir;
  const std::filesystem::path path = dir.path() / "spool.db";
  HARNESS_CHECK(append_message(path, "version-change", "first").is_ok());

  sqlite3* raw = nullptr;
  HARNESS_CHECK(sqlite3_open(path.c_str(), &raw) == SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> holder(raw, &sqlite3_close_v2);
  HARNESS_CHECK(sqlite3_exec(holder.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) ==
                SQLITE_OK);
  const Status status = append_message(path, "version-change", "second", 50ms);
  HARNESS_CHECK(!status.is_ok());
  HARNESS_CHECK(sqlite3_exec(holder.get(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK);
  HARNESS_CHECK_EQ(testing::version_change_rows(path), std::int64_t{1}, "rows after the refusal");
}

}  // namespace
}  // namespace tovin::spool

namespace tovin::testing {

std::span<const harness::TestCase> spool_cases() {
  static constexpr harness::TestCase kCases[] = {
      harness::make_case("spool::tests::creates_the_table_and_appends_rows",
                         &spool::creates_the_table_and_appends_rows),
      harness::make_case("spool::tests::refuses_a_file_that_is_not_a_database",
                         &spool::refuses_a_file_that_is_not_a_database),
      harness::make_case(
          "spool::tests::opens_below_linked_directories_but_not_through_a_linked_spool",
          &spool::opens_below_linked_directories_but_not_through_a_linked_spool),
      harness::make_case("spool::tests::gives_up_on_a_lock_held_past_the_timeout",
                         &spool::gives_up_on_a_lock_held_past_the_timeout),
  };
  return kCases;
}

}  // namespace tovin::testing
