/*
 * Checks the spool probes against real SQLite files built in temporary directories. One case walks
 * a table of spool states, lays each into a fresh sandbox and compares both probes with the
 * expected body and count. Another holds an exclusive lock from a second connection while a probe
 * runs, and the last asserts that probing leaves the directories empty. Each sandbox is made with
 * ENV_LOCK held, and the lock is declared first so that it outlives the sandbox.
 */
#include "testkit/spool_probe.h"

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "harness/harness.h"
#include "testkit/files.h"
#include "testkit/system.h"
#include "testkit/temp_dir.h"
#include "testkit/testkit_test_tables.h"

namespace testkit_test {
namespace spool_probe_test {
namespace {

namespace fs = std::filesystem;

// The body column has no declared type, so SQLite keeps each value as inserted: text, NULL or
// blob. The rows below rely on that.
constexpr const char* kSchema =
    "CREATE TABLE messages (id INTEGER PRIMARY KEY, from_id TEXT NOT NULL, body);";

// Creates the spool of perch "p" under `home` and runs `sql` in it.
void make_spool(const fs::path& home, const std::string& sql) {
  // SQLite creates a missing database file but not its missing parent directories.
  fs::create_directories(home / "tovinery" / "p");
  sqlite3* db = nullptr;
  const fs::path path = testkit::spool_path(home, "p");
  const int open_rc = sqlite3_open(testkit::sys::path_to_utf8(path).c_str(), &db);
  char* error = nullptr;
  // When the open fails, its code stands in for the exec result, so the one check below covers
  // both steps.
  const int exec_rc =
      open_rc == SQLITE_OK ? sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) : open_rc;
  // Copied before sqlite3_free releases the text. The check comes after the close, so a failure
  // leaves no connection open.
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  HARNESS_CHECK_MSG(exec_rc == SQLITE_OK, "fixture spool: {}", message);
}

// One spool state: `lay` builds it under the sandbox root, `what` labels a failure. `count` takes
// in rows whose body is unusable, so an empty `body` can go with a count of 2.
struct Row {
  const char* what;
  std::function<void(const fs::path&)> lay;
  std::optional<std::string> body;
  std::int64_t count;
};

HARNESS_CASE_SCOPE(spool_probe);

HARNESS_CASE(probes_fold_every_spool_state_into_body_and_count) {
  const std::array rows = {
      Row{"perch directory absent", [](const fs::path&) {}, std::nullopt, 0},
      Row{"no spool.db",
          [](const fs::path& home) { fs::create_directories(home / "tovinery" / "p"); },
          std::nullopt, 0},
      Row{"not a database",
          [](const fs::path& home) {
            fs::create_directories(home / "tovinery" / "p");
            testkit::write_file_for_case(testkit::spool_path(home, "p"),
                                         "this is no sqlite file\n");
          },
          std::nullopt, 0},
      Row{"no messages table",
          [](const fs::path& home) { make_spool(home, "CREATE TABLE other (x);"); }, std::nullopt,
          0},
      Row{"ids 3 and 7, newest inserted first",
          [](const fs::path& home) {
            // Row 7 goes in before row 3, and row 9 has another sender. Expecting "seven" shows
            // that newest means the highest id among version-change rows, not the last insert or
            // the highest id overall.
            make_spool(home, std::string(kSchema) +
                                 "INSERT INTO messages VALUES (7, 'version-change', 'seven');"
                                 "INSERT INTO messages VALUES (3, 'version-change', 'three');"
                                 "INSERT INTO messages VALUES (9, 'other', 'nine');");
          },
          "seven", 2},
      Row{"other senders only",
          [](const fs::path& home) {
            // The second sender differs only in case, so the match must be case-sensitive.
            make_spool(home, std::string(kSchema) +
                                 "INSERT INTO messages VALUES (1, 'init', 'a');"
                                 "INSERT INTO messages VALUES (2, 'Version-Change', 'b');");
          },
          std::nullopt, 0},
      Row{"newest body NULL",
          [](const fs::path& home) {
            // The probe must not fall back to the older row's usable body.
            make_spool(home, std::string(kSchema) +
                                 "INSERT INTO messages VALUES (1, 'version-change', 'older');"
                                 "INSERT INTO messages VALUES (2, 'version-change', NULL);");
          },
          std::nullopt, 2},
      Row{"newest body a blob",
          [](const fs::path& home) {
            // The bytes are all ASCII, so the value is turned down for being a blob, not for its
            // content.
            make_spool(home,
                       std::string(kSchema) +
                           "INSERT INTO messages VALUES (1, 'version-change', 'older');"
                           "INSERT INTO messages VALUES (2, 'version-change', x'3c6f6c643e');");
          },
          std::nullopt, 2},
      Row{"newest body not valid UTF-8",
          [](const fs::path& home) {
            // The cast makes the value text, so only its encoding is at fault: 0xc3 opens a
            // two-byte sequence, and 0x3e cannot continue it.
            make_spool(
                home,
                std::string(kSchema) +
                    "INSERT INTO messages VALUES (1, 'version-change', 'older');"
                    "INSERT INTO messages VALUES (2, 'version-change', CAST(x'3cc33e' AS TEXT));");
          },
          std::nullopt, 2},
      Row{"body kept byte for byte",
          [](const fs::path& home) {
            // Whitespace at both ends, including a carriage return, shows up any trimming or
            // newline conversion.
            make_spool(home, std::string(kSchema) +
                                 "INSERT INTO messages VALUES (1, 'version-change', "
                                 "char(10) || '  <xav-version-changelog> ' || char(13, 10, 9));");
          },
          "\n  <xav-version-changelog> \r\n\t", 1},
  };
  for (const Row& row : rows) {
    auto lock = ENV_LOCK.acquire();  // the sandbox reads TMPDIR
    const testkit::TempDir sandbox = testkit::temp_dir_for_case("spool-probe-");
    row.lay(sandbox.path());
    HARNESS_CHECK_EQ(testkit::latest_version_change_body(sandbox.path(), "p"), row.body, "body: {}",
                     row.what);
    HARNESS_CHECK_EQ(testkit::version_change_count(sandbox.path(), "p"), row.count, "count: {}",
                     row.what);
  }
}

// A spool that the CLI holds locked for a moment is still read: the probes wait for it.
HARNESS_CASE(probes_wait_for_a_spool_locked_for_a_moment) {
  auto lock = ENV_LOCK.acquire();
  const testkit::TempDir sandbox = testkit::temp_dir_for_case("spool-probe-");
  make_spool(sandbox.path(),
             std::string(kSchema) + "INSERT INTO messages VALUES (1, 'version-change', 'body');");
  const auto locked_then_probed = [&](const auto& probe) {
    sqlite3* holder = nullptr;
    HARNESS_CHECK(
        sqlite3_open(testkit::sys::path_to_utf8(testkit::spool_path(sandbox.path(), "p")).c_str(),
                     &holder) == SQLITE_OK);
    // EXCLUSIVE takes the lock at once rather than at the first write, so it is held before the
    // probe starts.
    HARNESS_CHECK(sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) == SQLITE_OK);
    std::thread release([holder] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
    });
    auto result = probe();
    // The thread still uses `holder` until it has committed, so the join must come before the
    // close.
    release.join();
    sqlite3_close(holder);
    return result;
  };
  HARNESS_CHECK_EQ(
      locked_then_probed([&] { return testkit::latest_version_change_body(sandbox.path(), "p"); }),
      std::optional<std::string>("body"), "body read past the lock");
  HARNESS_CHECK_EQ(
      locked_then_probed([&] { return testkit::version_change_count(sandbox.path(), "p"); }),
      std::int64_t{1}, "count read past the lock");
}

HARNESS_CASE(probing_an_absent_spool_creates_nothing) {
  auto lock = ENV_LOCK.acquire();
  const testkit::TempDir sandbox = testkit::temp_dir_for_case("spool-probe-");
  HARNESS_CHECK(!testkit::latest_version_change_body(sandbox.path(), "p").has_value());
  HARNESS_CHECK_EQ(testkit::version_change_count(sandbox.path(), "p"), 0, "count");
  HARNESS_CHECK_MSG(fs::is_empty(sandbox.path()), "the probe created {}",
                    fs::directory_iterator(sandbox.path())->path().string());

  // With the directory in place, an open that may create files would leave a spool.db here; above,
  // the missing directory alone would have prevented that.
  fs::create_directories(sandbox.path() / "tovinery" / "p");
  HARNESS_CHECK(!testkit::latest_version_change_body(sandbox.path(), "p").has_value());
  HARNESS_CHECK_EQ(testkit::version_change_count(sandbox.path(), "p"), 0, "count");
  HARNESS_CHECK(fs::is_empty(sandbox.path() / "tovinery" / "p"));
}

constexpr std::array kTests = {
    probes_fold_every_spool_state_into_body_and_count_case,
    probes_wait_for_a_spool_locked_for_a_moment_case,
    probing_an_absent_spool_creates_nothing_case,
};

}  // namespace
}  // namespace spool_probe_test

// The span points into a constant with static storage, so it stays valid for the whole program.
std::span<const harness::TestCase> spool_probe_tests() {
  return spool_probe_test::kTests;
}

}  // namespace testkit_test
