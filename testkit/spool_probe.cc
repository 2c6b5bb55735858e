/*
 * Reads version-change messages back from a SQLite spool file: the newest body, or how many there
 * are. The functions taking a home and a perch build the path and pass it to their _in
 * counterparts, which run one fixed query through first_row() and read its only column. Failures
 * are not told apart: a missing file, a failed open or a query that yields no row all give
 * nothing, or a count of 0.
 */
#include "testkit/spool_probe.h"

#include <sqlite3.h>

#include <memory>

#include "testkit/files.h"
#include "testkit/sqlite_handle.h"
#include "testkit/system.h"
#include "utf8/utf8.h"

namespace testkit {
namespace {

// The highest id counts as the latest message.
constexpr const char* kLatestBodySql =
    "SELECT body FROM messages WHERE from_id = 'version-change' ORDER BY id DESC LIMIT 1";
constexpr const char* kCountSql = "SELECT COUNT(*) FROM messages WHERE from_id = 'version-change'";

struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = Database;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// The spool's first result row for `sql`, ready to read, or nothing. The statement is declared
// after the connection it belongs to, so it is finalized first.
struct Query {
  Connection connection;
  Statement statement;
};

std::optional<Query> first_row(const std::filesystem::path& spool, const char* sql) {
  // Opening with CREATE would make an empty database at a missing path; the spool is the CLI's.
  if (!testkit::exists_followed(spool)) {
    return std::nullopt;
  }
  sqlite3* raw_db = nullptr;
  const int open_rc = sqlite3_open_v2(
      testkit::sys::path_to_utf8(spool).c_str(), &raw_db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite usually hands back a handle even when the open fails, so it gets its owner before the
  // result is checked.
  Query query{Connection(raw_db), nullptr};
  if (open_rc != SQLITE_OK) {
    return std::nullopt;
  }
  // Waits up to 5000 ms for another connection's lock; without it a busy database would fail at
  // once and read as having no row.
  sqlite3_busy_timeout(query.connection.get(), 5000);
  sqlite3_stmt* raw_statement = nullptr;
  if (sqlite3_prepare_v2(query.connection.get(), sql, -1, &raw_statement, nullptr) != SQLITE_OK) {
    return std::nullopt;
  }
  query.statement.reset(raw_statement);
  if (sqlite3_step(query.statement.get()) != SQLITE_ROW) {
    return std::nullopt;
  }
  return query;
}

}  // namespace

std::filesystem::path spool_path(const std::filesystem::path& home, std::string_view perch) {
  return home / "tovinery" / perch / "spool.db";
}

std::optional<std::string> latest_version_change_body(const std::filesystem::path& home,
                                                      std::string_view perch) {
  return latest_version_change_body_in(spool_path(home, perch));
}

std::int64_t version_change_count(const std::filesystem::path& home, std::string_view perch) {
  return version_change_count_in(spool_path(home, perch));
}

std::optional<std::string> latest_version_change_body_in(const std::filesystem::path& spool) {
  std::optional<Query> row = first_row(spool, kLatestBodySql);
  // The type is checked before the text is fetched, because sqlite3_column_text would convert a
  // number or blob; a NULL body also gives nothing.
  if (!row.has_value() || sqlite3_column_type(row->statement.get(), 0) != SQLITE_TEXT) {
    return std::nullopt;
  }
  const auto* text = sqlite3_column_text(row->statement.get(), 0);
  // Asked after the text, so it is the length of the UTF-8 form; using it keeps any NUL bytes
  // inside the body.
  const int size = sqlite3_column_bytes(row->statement.get(), 0);
  // Copied because SQLite's buffer goes away with the statement when `row` is destroyed.
  std::string body(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
  if (!utf8::is_valid(body)) {
    return std::nullopt;
  }
  return body;
}

std::int64_t version_change_count_in(const std::filesystem::path& spool) {
  // COUNT(*) yields a row even when nothing matches, so an empty result here means the spool could
  // not be read.
  std::optional<Query> row = first_row(spool, kCountSql);
  if (!row.has_value() || sqlite3_column_type(row->statement.get(), 0) != SQLITE_INTEGER) {
    return 0;
  }
  return sqlite3_column_int64(row->statement.get(), 0);
}

}  // namespace testkit
