/*
 * Tests the two spool probes, the newest version-change body and the number of version-change
 * messages, against real SQLite files and against spools that are missing or broken. A table of
 * rows drives the main case: each row lays out one state in a fresh sandbox, then both probes run
 * on it and are compared with the row's expected values. A second case checks that probing leaves
 * the file system as it was. Both use the perch name "p", which make_spool and the expectations
 * must share.
 */
#include "tests/support/spool_probe.h"

#include <sqlite3.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "harness/harness.h"
#include "tests/support/file_io.h"
#include "tests/support/sandbox.h"
#include "tests/support/support_test_tables.h"

namespace support_test {
namespace {

namespace fs = std::filesystem;

// `body` has neither a type nor NOT NULL, so a row can hold text, NULL or a blob just as inserted.
constexpr const char* kSchema =
    "CREATE TABLE messages (id INTEGER PRIMARY KEY, from_id TEXT NOT NULL, body);";

// Creates the spool of perch "p" under `home` and runs `sql` in it.
void make_spool(const fs::path& home, const std::string& sql) {
  // SQLite creates a missing database file but not the directories above it.
  fs::create_directories(home / "tovinery" / "p");
  sqlite3* db = nullptr;
  const fs::path path = support::spool_path(home, "p");
  const int open_rc = sqlite3_open(path.c_str(), &db);
  char* error = nullptr;
  // The SQL runs only after a successful open. Otherwise the open code is carried over, so the one
  // check at the end covers both steps.
  const int exec_rc =
      open_rc == SQLITE_OK ? sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) : open_rc;
  // Copied before the buffer is freed. The null test is needed because a std::string must not be
  // built from a null pointer.
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  // Closed before the check, so a failing fixture leaves no open handle and the probes find the
  // finished file.
  sqlite3_close(db);
  HARNESS_CHECK_MSG(exec_rc == SQLITE_OK, "fixture spool: {}", message);
}

// One spool state with the results both probes must give for it. `what` names the row in a failure
// message, and `lay` builds the state under the home directory it is given.
struct Row {
  const char* what;
  std::function<void(const fs::path&)> lay;
  std::optional<std::string> body;
  std::int64_t count;
};

void probes_fold_every_spool_state_into_body_and_count() {
  const std::array rows = {
      Row{"perch directory absent", [](const fs::path&) {}, std::nullopt, 0},
      Row{"no spool.db",
          [](const fs::path& home) { fs::create_directories(home / "tovinery" / "p"); },
          std::nullopt, 0},
      Row{"not a database",
          [](const fs::path& home) {
            fs::create_directories(home / "tovinery" / "p");
            // The file exists but has no SQLite header, so the trouble shows when the database is
            // read rather than as a missing file.
            support::write_file(support::spool_path(home, "p"), "this is no sqlite file\n");
          },
          std::nullopt, 0},
      Row{"no messages table",
          [](const fs::path& home) { make_spool(home, "CREATE TABLE other (x);"); }, std::nullopt,
          0},
      Row{"ids 3 and 7, newest inserted first",
          [](const fs::path& home) {
            // Newest means highest id, not last inserted: 7 goes in before 3, yet "seven" is
            // expected. Id 9 is higher still but has another sender, so it affects neither the
            // body nor the count of 2.
            make_spool(home, std::string(kSchema) +
                                 "INSERT INTO messages VALUES (7, 'version-change', 'seven');"
                                 "INSERT INTO messages VALUES (3, 'version-change', 'three');"
                                 "INSERT INTO messages VALUES (9, 'other', 'nine');");
          },
          "seven", 2},
      Row{"other senders only",
          [](const fs::path& home) {
            // The sender must match in case as well, so 'Version-Change' counts as a different
            // one.
            make_spool(home, std::string(kSchema) +
                                 "INSERT INTO messages VALUES (1, 'init', 'a');"
                                 "INSERT INTO messages VALUES (2, 'Version-Change', 'b');");
          },
          std::nullopt, 0},
      Row{"newest body NULL",
          [](const fs::path& home) {
            // A NULL in the newest row gives no body. The probe must not fall back to "older", and
            // both rows still count.
            make_spool(home, std::string(kSchema) +
                                 "INSERT INTO messages VALUES (1, 'version-change', 'older');"
                                 "INSERT INTO messages VALUES (2, 'version-change', NULL);");
          },
          std::nullopt, 2},
      Row{"newest body a blob",
          [](const fs::path& home) {
            // A blob is treated like NULL: no body, no conversion to text, and a count of 2.
            make_spool(home,
                       std::string(kSchema) +
                           "INSERT INTO messages VALUES (1, 'version-change', 'older');"
                           "INSERT INTO messages VALUES (2, 'version-change', x'3c6f6c643e');");
          },
          std::nullopt, 2},
      Row{"body kept byte for byte",
          [](const fs::path& home) {
            // Leading and trailing blanks, line ends and the tab must survive, which shows that
            // nothing trims the body or rewrites its line ends.
            make_spool(home, std::string(kSchema) +
                                 "INSERT INTO messages VALUES (1, 'version-change', "
                                 "char(10) || '  <xav-version-changelog> ' || char(13, 10, 9));");
          },
          "\n  <xav-version-changelog> \r\n\t", 1},
  };
  // Lock and sandbox are made anew for each row, so no row sees the files of the one before.
  for (const Row& row : rows) {
    auto lock = ENV_LOCK.acquire();  // the sandbox reads TMPDIR
    const support::Sandbox sandbox;
    row.lay(sandbox.path());
    HARNESS_CHECK_EQ(support::latest_version_change_body(sandbox.path(), "p"), row.body, "body: {}",
                     row.what);
    HARNESS_CHECK_EQ(support::version_change_count(sandbox.path(), "p"), row.count, "count: {}",
                     row.what);
  }
}

void probing_an_absent_spool_creates_nothing() {
  auto lock = ENV_LOCK.acquire();
  const support::Sandbox sandbox;
  HARNESS_CHECK(!support::latest_version_change_body(sandbox.path(), "p").has_value());
  HARNESS_CHECK_EQ(support::version_change_count(sandbox.path(), "p"), 0, "count");
  HARNESS_CHECK_MSG(fs::is_empty(sandbox.path()), "the probe created {}",
                    fs::directory_iterator(sandbox.path())->path().string());

  // The second round has the perch directory in place. In the first, an open that creates files
  // would fail for want of a directory; here it would succeed and leave a spool.db behind.
  fs::create_directories(sandbox.path() / "tovinery" / "p");
  HARNESS_CHECK(!support::latest_version_change_body(sandbox.path(), "p").has_value());
  HARNESS_CHECK_EQ(support::version_change_count(sandbox.path(), "p"), 0, "count");
  HARNESS_CHECK(fs::is_empty(sandbox.path() / "tovinery" / "p"));
}

constexpr std::array kTests = {
    harness::make_case("spool_probe::probes_fold_every_spool_state_into_body_and_count",
                       &probes_fold_every_spool_state_into_body_and_count),
    harness::make_case("spool_probe::probing_an_absent_spool_creates_nothing",
                       &probing_an_absent_spool_creates_nothing),
};

}  // namespace

std::span<const harness::TestCase> spool_probe_tests() {
  return kTests;
}

}  // namespace support_test
