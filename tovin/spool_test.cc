/*
 * Exercises the spool through its path-level calls, append_message and find_notice, against real
 * SQLite files in a temporary directory. Both open and close their own connection per call, so
 * state passes between steps only through the file on disk. Results are then read back with the
 * testkit probes, or contested by a second raw SQLite connection that holds a lock. Refusals are
 * checked twice over: the call must fail, and what was on disk before must still be there. A new
 * case also has to be listed in the array at the end, which is what spool_cases hands out.
 */
#include "tovin/spool.h"

#include <sqlite3.h>

#include <memory>
#include <string>

#include "harness/harness.h"
#include "testkit/files.h"
#include "testkit/spool_probe.h"
#include "tovin/test_registry.h"
#include "tovin/test_support.h"

namespace tovin::spool {
namespace {

using namespace std::chrono_literals;

HARNESS_CASE_SCOPE(spool::tests);

HARNESS_CASE(creates_the_table_and_appends_rows) {
  testing::TempDir dir;
  const std::filesystem::path path = dir.path() / "spool.db";
  // Quotes and SQL in the body must arrive as text, not as statements.
  const std::string tricky = "it's \"quoted\"'); DROP TABLE messages; --\n\xE2\x80\x94 done";
  // This call creates both the file and the table; the next two run the same CREATE TABLE IF NOT
  // EXISTS and must leave the existing rows alone.
  HARNESS_CHECK(append_message(path, "version-change", "first").is_ok());
  HARNESS_CHECK(append_message(path, "version-change", tricky).is_ok());
  HARNESS_CHECK(append_message(path, "someone-else", "other").is_ok());
  // Three rows are in by now, but the one from someone-else must not be counted, hence 2.
  HARNESS_CHECK_EQ(testkit::version_change_count_in(path), std::int64_t{2}, "version-change rows");
  HARNESS_CHECK_EQ(testkit::latest_version_change_body_in(path), std::optional<std::string>(tricky),
                   "newest body, byte for byte");
}

HARNESS_CASE(refuses_a_file_that_is_not_a_database) {
  testing::TempDir dir;
  const std::filesystem::path path = dir.path() / "spool.db";
  // Filled rather than empty, because SQLite takes a zero-length file for a new database and would
  // write to it.
  const std::string garbage(4096, 'x');
  testkit::write_file_for_case(path, garbage);
  const Status status = append_message(path, "version-change", "body");
  HARNESS_CHECK(!status.is_ok());
  HARNESS_CHECK_MSG(status.message().find("not a database") != std::string::npos, "message: {}",
                    status.message());
  HARNESS_CHECK_EQ(testkit::read_file(path), std::string(garbage), "file untouched");

  // A directory is turned away by the name check, before SQLite is asked to open anything.
  std::filesystem::create_directory(dir.path() / "dir.db");
  HARNESS_CHECK(!append_message(dir.path() / "dir.db", "version-change", "body").is_ok());
}

// Links are followed in the directory part of the path, while the last name is inspected itself
// and must not be a link.
HARNESS_CASE(opens_below_linked_directories_but_not_through_a_linked_spool) {
  testing::TempDir dir;
  const std::filesystem::path real = dir.path() / "real";
  std::filesystem::create_directory(real);
  std::filesystem::create_directory_symlink(real, dir.path() / "linked-home");
  HARNESS_CHECK(append_message(dir.path() / "linked-home" / "spool.db", "version-change", "a"));
  HARNESS_CHECK_EQ(testkit::version_change_count_in(real / "spool.db"), std::int64_t{1}, "rows");

  // The link leads to a working spool, so only the link itself can be the reason for the refusal.
  std::filesystem::create_symlink(real / "spool.db", dir.path() / "spool.db");
  const Status linked = append_message(dir.path() / "spool.db", "version-change", "b");
  HARNESS_CHECK(!linked.is_ok());
  HARNESS_CHECK_MSG(linked.message().find("symbolic link") != std::string::npos, "message: {}",
                    linked.message());
  HARNESS_CHECK_EQ(testkit::version_change_count_in(real / "spool.db"), std::int64_t{1},
                   "rows after the refusal");
}

// Folds an error into "unknown", so a lookup's three outcomes compare as plain strings.
const char* delivery_name(const StatusOr<Delivery>& d) {
  if (!d) {
    return "unknown";
  }
  switch (*d) {
    case Delivery::kDelivered:
      return "delivered";
    case Delivery::kNotDelivered:
      return "not delivered";
  }
  return "?";
}

// The steps build on one another: the same spool goes from absent, to lacking the record table, to
// holding the id, to locked.
HARNESS_CASE(finds_a_notice_only_where_it_was_committed) {
  testing::TempDir dir;
  const std::filesystem::path path = dir.path() / "spool.db";
  const std::string id(32, 'a');
  auto lookup = [&](const std::filesystem::path& spool, std::string_view notice) {
    return std::string(delivery_name(find_notice(spool, notice, 50ms)));
  };
  HARNESS_CHECK_EQ(lookup(path, id), std::string("not delivered"), "no spool");
  HARNESS_CHECK(!std::filesystem::exists(path));  // looking never creates it
  // Without a notice id the record table isn't created, so the next lookup fails to prepare its
  // SELECT and takes that as "not delivered".
  HARNESS_CHECK(append_message(path, "someone-else", "hello"));
  HARNESS_CHECK_EQ(lookup(path, id), std::string("not delivered"), "no record table");
  HARNESS_CHECK(append_message(path, "version-change", "notice", kBusyTimeout, id));
  HARNESS_CHECK_EQ(lookup(path, id), std::string("delivered"), "recorded");
  HARNESS_CHECK_EQ(lookup(path, std::string(32, 'b')), std::string("not delivered"), "other id");
  // The id is recorded in the row's transaction: the same id twice is refused as a whole.
  HARNESS_CHECK(!append_message(path, "version-change", "again", kBusyTimeout, id).is_ok());
  // The second message row went in before its duplicate id hit the primary key; the rollback took
  // it out again, leaving 1 and not 2.
  HARNESS_CHECK_EQ(testkit::version_change_count_in(path), std::int64_t{1}, "rows");

  testkit::write_file_for_case(dir.path() / "garbage.db", std::string(4096, 'x'));
  HARNESS_CHECK_EQ(lookup(dir.path() / "garbage.db", id), std::string("not delivered"),
                   "not a database");

  sqlite3* raw = nullptr;
  HARNESS_CHECK(sqlite3_open(env::utf8_of(path).c_str(), &raw) == SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> holder(raw, &sqlite3_close_v2);
  HARNESS_CHECK(sqlite3_exec(holder.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) ==
                SQLITE_OK);
  // The id is recorded, so "not delivered" would be a wrong answer here; a busy spool has to stay
  // an open question.
  HARNESS_CHECK_EQ(lookup(path, id), std::string("unknown"), "spool locked past the timeout");
  HARNESS_CHECK(sqlite3_exec(holder.get(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK);
}

HARNESS_CASE(gives_up_on_a_lock_held_past_the_timeout) {
  testing::TempDir dir;
  const std::filesystem::path path = dir.path() / "spool.db";
  HARNESS_CHECK(append_message(path, "version-change", "first").is_ok());

  sqlite3* raw = nullptr;
  HARNESS_CHECK(sqlite3_open(env::utf8_of(path).c_str(), &raw) == SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> holder(raw, &sqlite3_close_v2);
  HARNESS_CHECK(sqlite3_exec(holder.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) ==
                SQLITE_OK);
  // 50ms replaces the default 5000ms, so the case doesn't sit out the full wait.
  const Status status = append_message(path, "version-change", "second", 50ms);
  HARNESS_CHECK(!status.is_ok());
  // The lock has to go before the probe below can read the file.
  HARNESS_CHECK(sqlite3_exec(holder.get(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK);
  HARNESS_CHECK_EQ(testkit::version_change_count_in(path), std::int64_t{1},
                   "rows after the refusal");
}

}  // namespace
}  // namespace tovin::spool

namespace tovin::testing {

std::span<const harness::TestCase> spool_cases() {
  // Static because the returned span only points at the array, which must outlive the call.
  static constexpr harness::TestCase kCases[] = {
      spool::creates_the_table_and_appends_rows_case,
      spool::refuses_a_file_that_is_not_a_database_case,
      spool::opens_below_linked_directories_but_not_through_a_linked_spool_case,
      spool::finds_a_notice_only_where_it_was_committed_case,
      spool::gives_up_on_a_lock_held_past_the_timeout_case,
  };
  return kCases;
}

}  // namespace tovin::testing
