#include "tovin/spool.h"

#include <fmt/core.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace tovin::spool {
namespace {

// id orders the rows; from_id tags the sender; created_at and read_at let a reader deliver each
// message once and in order.
constexpr const char* kCreateMessagesTable =
    "CREATE TABLE IF NOT EXISTS messages ("
    "id INTEGER PRIMARY KEY, "
    "from_id TEXT NOT NULL, "
    "body TEXT NOT NULL, "
    "created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')), "
    "read_at TEXT)";

constexpr const char* kInsertMessage = "INSERT INTO messages (from_id, body) VALUES (?1, ?2)";

// Which notices were given, by the id of the intent that announced them.
constexpr const char* kCreateNoticesTable =
    "CREATE TABLE IF NOT EXISTS tovin_delivered_notices ("
    "notice_id TEXT PRIMARY KEY, "
    "message_id INTEGER NOT NULL, "
    "delivered_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')))";

constexpr const char* kRecordNotice =
    "INSERT INTO tovin_delivered_notices (notice_id, message_id) VALUES (?1, last_insert_rowid())";

constexpr const char* kFindNotice = "SELECT 1 FROM tovin_delivered_notices WHERE notice_id = ?1";

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

bool fits_in_int(std::string_view text) {
  return text.size() <= INT_MAX;
}

Status error_of(sqlite3* db, std::string_view what) {
  return Status::error(fmt::format("{}: {}", what, db ? sqlite3_errmsg(db) : "out of memory"));
}

// SQLite opens the spool and its journals without O_NONBLOCK and reads them: a FIFO at any of
// these paths would stop the hook for good, and it holds the home lock while it writes. Only
// absent paths and regular files are let through: a link in the spool's place could point its
// writes at another database. Links among the directories above (a home reached through a link)
// are the user's layout and stay allowed, which is why SQLITE_OPEN_NOFOLLOW is not used.
Status check_spool_paths(const std::filesystem::path& path) {
  for (const char* suffix : {"", "-journal", "-wal"}) {
    std::string name = path.string();
    name += suffix;
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) {
      if (errno == ENOENT) {
        continue;
      }
      return Status::error(fmt::format("cannot inspect {}: {}", name, std::strerror(errno)));
    }
    if (S_ISLNK(st.st_mode)) {
      return Status::error(fmt::format("{} is a symbolic link; spool not opened", name));
    }
    if (!S_ISREG(st.st_mode)) {
      return Status::error(fmt::format("{} is not a regular file; spool not opened", name));
    }
  }
  return Status::ok();
}

}  // namespace

void Spool::Closer::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}

StatusOr<Spool> Spool::open(const std::filesystem::path& path,
                            std::chrono::milliseconds busy_timeout) {
  if (Status usable = check_spool_paths(path); !usable) {
    return usable;
  }
  sqlite3* raw = nullptr;
  // No URI flag: the path is a file name, never parsed for query parameters.
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<sqlite3, Closer> db(raw);  // the handle needs closing even when open failed
  if (rc != SQLITE_OK) {
    return error_of(db.get(), fmt::format("cannot open spool {}", path.string()));
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), static_cast<int>(busy_timeout.count()));
  // A rollback-journal commit happens when the journal is unlinked, and FULL never syncs the
  // directory after that: a power cut could then bring the journal back hot and roll the row back
  // after the sentinel has moved on. EXTRA syncs the directory there. In WAL mode the commit is
  // the WAL's append and fsync, which FULL already makes (the WAL's directory entry is synced with
  // its first fsync), so EXTRA costs nothing there.
  Spool spool(std::move(db));
  if (Status durable = spool.exec("PRAGMA synchronous = EXTRA"); !durable) {
    return Status::error(
        fmt::format("cannot make spool {} commit durably: {}", path.string(), durable.message()));
  }
  return spool;
}

Status Spool::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db_.get());
    sqlite3_free(message);
    return Status::error(std::move(text));
  }
  return Status::ok();
}

Status Spool::insert(std::string_view from_id, std::string_view body, std::string_view notice_id) {
  // IMMEDIATE takes the write lock up front, so a busy spool fails here, before any change.
  if (Status begun = exec("BEGIN IMMEDIATE"); !begun) {
    return Status::error("cannot start a spool transaction: " + begun.message());
  }
  Status done = exec(kCreateMessagesTable);
  if (done) {
    done = insert_row(from_id, body);
  }
  if (done && !notice_id.empty()) {
    done = record_notice(notice_id);
  }
  if (!done) {
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return done;  // nothing was committed
  }
  if (Status committed = exec("COMMIT"); !committed) {
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);  // no-op when already ended
    // The commit may have failed after its commit point (the directory sync that follows it).
    return Status::error(StatusCode::kOutcomeUnknown, committed.message());
  }
  return Status::ok();
}

Status Spool::record_notice(std::string_view notice_id) {
  if (Status created = exec(kCreateNoticesTable); !created) {
    return created;
  }
  if (!fits_in_int(notice_id)) {
    return Status::error("notice id too large for the spool");
  }
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_.get(), kRecordNotice, -1, &raw, nullptr) != SQLITE_OK) {
    return error_of(db_.get(), "cannot prepare the notice record");
  }
  Statement statement(raw);
  if (sqlite3_bind_text(raw, 1, notice_id.data(), static_cast<int>(notice_id.size()),
                        SQLITE_STATIC) != SQLITE_OK ||
      sqlite3_step(raw) != SQLITE_DONE) {
    return error_of(db_.get(), "cannot record the notice");
  }
  return Status::ok();
}

Status Spool::insert_row(std::string_view from_id, std::string_view body) {
  if (!fits_in_int(from_id) || !fits_in_int(body)) {
    return Status::error("message too large for the spool");
  }
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_.get(), kInsertMessage, -1, &raw, nullptr) != SQLITE_OK) {
    return error_of(db_.get(), "cannot prepare insert");
  }
  Statement statement(raw);
  if (sqlite3_bind_text(raw, 1, from_id.data(), static_cast<int>(from_id.size()), SQLITE_STATIC) !=
          SQLITE_OK ||
      sqlite3_bind_text(raw, 2, body.data(), static_cast<int>(body.size()), SQLITE_STATIC) !=
          SQLITE_OK) {
    return error_of(db_.get(), "cannot bind message");
  }
  if (sqlite3_step(raw) != SQLITE_DONE) {
    return error_of(db_.get(), "cannot insert message");
  }
  // A trigger can drop the row without an error (RAISE(IGNORE), a view's INSTEAD OF): counting it
  // as given would lose the notice.
  if (sqlite3_changes(db_.get()) != 1) {
    return Status::error("the messages table did not keep the message");
  }
  return Status::ok();
}

Status append_message(const std::filesystem::path& path, std::string_view from_id,
                      std::string_view body, std::chrono::milliseconds busy_timeout,
                      std::string_view notice_id) {
  StatusOr<Spool> opened = Spool::open(path, busy_timeout);
  if (!opened) {
    return opened.error();
  }
  return opened->insert(from_id, body, notice_id);
}

StatusOr<Delivery> find_notice(const std::filesystem::path& path, std::string_view notice_id,
                               std::chrono::milliseconds busy_timeout) {
  auto unknown = [](const Status& why) -> StatusOr<Delivery> { return why; };
  auto not_delivered = [] { return StatusOr<Delivery>(Delivery::kNotDelivered); };
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
    return not_delivered();  // no spool, so no row either
  }
  if (Status usable = check_spool_paths(path); !usable) {
    return unknown(usable);
  }
  if (!fits_in_int(notice_id)) {
    return not_delivered();
  }
  sqlite3* raw = nullptr;
  // Read-write without create: a hot journal must be rolled back before the answer means anything.
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<sqlite3, Spool::Closer> db(raw);
  if (rc != SQLITE_OK) {
    return unknown(error_of(db.get(), fmt::format("cannot open spool {}", path.string())));
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), static_cast<int>(busy_timeout.count()));
  sqlite3_stmt* stmt_raw = nullptr;
  const int prepared = sqlite3_prepare_v2(db.get(), kFindNotice, -1, &stmt_raw, nullptr);
  Statement statement(stmt_raw);
  if (prepared != SQLITE_OK) {
    // No record table means no notice was ever recorded here; a file that is not a database
    // holds none either. Anything else (busy, I/O) leaves the question open.
    const int primary = prepared & 0xFF;
    if (primary == SQLITE_ERROR || primary == SQLITE_NOTADB) {
      return not_delivered();
    }
    return unknown(error_of(db.get(), fmt::format("cannot read spool {}", path.string())));
  }
  if (sqlite3_bind_text(stmt_raw, 1, notice_id.data(), static_cast<int>(notice_id.size()),
                        SQLITE_STATIC) != SQLITE_OK) {
    return unknown(error_of(db.get(), "cannot bind the notice id"));
  }
  const int stepped = sqlite3_step(stmt_raw);
  if (stepped == SQLITE_ROW) {
    return Delivery::kDelivered;
  }
  if (stepped == SQLITE_DONE) {
    return not_delivered();
  }
  return unknown(error_of(db.get(), fmt::format("cannot read spool {}", path.string())));
}

}  // namespace tovin::spool
