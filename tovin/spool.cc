#include "tovin/spool.h"

#include <fmt/core.h>
#include <sqlite3.h>

#include <climits>
#include <cstring>
#include <memory>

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
// these names would stop the hook for good, and it holds the home lock while it writes. Only
// absent names and regular files are let through: a link in the spool's place could point its
// writes at another database. The directory itself is held open, so these are the files SQLite
// will open.
Status check_spool_names(const env::Directory& dir, std::string_view name) {
  for (const char* suffix : {"", "-journal", "-wal"}) {
    std::string entry(name);
    entry += suffix;
    const std::string shown = env::utf8_of(dir.path() / env::path_from_utf8(entry));
    const StatusOr<env::EntryInfo> info = env::entry_info(dir, entry);
    if (!info) {
      return Status::error(fmt::format("cannot inspect {}: {}", shown, info.error().message()));
    }
    switch (info->kind) {
      case env::EntryKind::kMissing:
      case env::EntryKind::kRegular:
        continue;
      case env::EntryKind::kLink:
        return Status::error(fmt::format("{} is a symbolic link; spool not opened", shown));
      case env::EntryKind::kDirectory:
      case env::EntryKind::kOther:
        break;
    }
    return Status::error(fmt::format("{} is not a regular file; spool not opened", shown));
  }
  return Status::ok();
}

// The name /proc/self/fd/N/spool.db reaches the held directory only as long as nobody resolves
// /proc/self/fd/N into the path it was opened as, which SQLite's own full-path step does by
// reading links. This VFS is the default one with that step left out, for names that are already
// absolute and must be taken as they are.
int verbatim_full_pathname(sqlite3_vfs* /*vfs*/, const char* name, int out_size, char* out) {
  const std::size_t length = std::strlen(name);
  if (name[0] != '/' || length + 1 > static_cast<std::size_t>(out_size)) {
    return SQLITE_CANTOPEN;
  }
  std::memcpy(out, name, length + 1);
  return SQLITE_OK;
}

const char* verbatim_vfs_name() {
  static const char* const registered = []() -> const char* {
    static sqlite3_vfs verbatim{};
    const sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (base == nullptr) {
      return nullptr;
    }
    verbatim = *base;
    verbatim.pNext = nullptr;
    verbatim.zName = "tovin-verbatim";
    verbatim.xFullPathname = &verbatim_full_pathname;
    return sqlite3_vfs_register(&verbatim, 0) == SQLITE_OK ? verbatim.zName : nullptr;
  }();
  return registered;
}

// Opens the spool `name` in `dir` through the directory held open; `flags` as sqlite3_open_v2's.
StatusOr<std::unique_ptr<sqlite3, Spool::Closer>> open_connection(const env::Directory& dir,
                                                                  std::string_view name,
                                                                  int flags) {
  const env::Directory::LibraryName library = dir.library_name(name);
  const char* vfs = nullptr;
  if (library.verbatim) {
    vfs = verbatim_vfs_name();
    if (vfs == nullptr) {
      return Status::error("cannot set up SQLite for a held directory");
    }
  }
  sqlite3* raw = nullptr;
  // No URI flag: the name is a file name, never parsed for query parameters.
  const int rc = sqlite3_open_v2(library.utf8.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, vfs);
  std::unique_ptr<sqlite3, Spool::Closer> db(raw);  // needs closing even when open failed
  if (rc != SQLITE_OK) {
    return error_of(db.get(), fmt::format("cannot open spool {}",
                                          env::utf8_of(dir.path() / env::path_from_utf8(name))));
  }
  return db;
}

std::filesystem::path directory_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// The directory of `path`, reached as it is named, held for a spool in it.
StatusOr<HeldDirectory> hold_directory_of(const std::filesystem::path& path) {
  StatusOr<env::Directory> dir = env::Directory::open(directory_of(path), env::Links::kFollow);
  if (!dir) {
    return Status::error(
        dir.error().code(),
        fmt::format("cannot open spool {}: {}", env::utf8_of(path), dir.error().message()));
  }
  return std::make_shared<const env::Directory>(std::move(*dir));
}

}  // namespace

void Spool::Closer::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}

StatusOr<Spool> Spool::open(const std::filesystem::path& path,
                            std::chrono::milliseconds busy_timeout) {
  StatusOr<HeldDirectory> dir = hold_directory_of(path);
  if (!dir) {
    return dir.error();
  }
  return open_in(std::move(*dir), env::utf8_of(path.filename()), busy_timeout);
}

StatusOr<Spool> Spool::open_in(HeldDirectory dir, std::string_view name,
                               std::chrono::milliseconds busy_timeout) {
  if (Status usable = check_spool_names(*dir, name); !usable) {
    return usable;
  }
  StatusOr<std::unique_ptr<sqlite3, Closer>> opened =
      open_connection(*dir, name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!opened) {
    return opened.error();
  }
  std::unique_ptr<sqlite3, Closer> db = std::move(*opened);
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), static_cast<int>(busy_timeout.count()));
  // A rollback-journal commit happens when the journal is unlinked, and FULL never syncs the
  // directory after that: a power cut could then bring the journal back hot and roll the row back
  // after the sentinel has moved on. EXTRA syncs the directory there. In WAL mode the commit is
  // the WAL's append and fsync, which FULL already makes (the WAL's directory entry is synced with
  // its first fsync), so EXTRA costs nothing there.
  const std::string shown = env::utf8_of(dir->path() / env::path_from_utf8(name));
  Spool spool(std::move(db), std::move(dir));
  if (Status durable = spool.exec("PRAGMA synchronous = EXTRA"); !durable) {
    return Status::error(
        fmt::format("cannot make spool {} commit durably: {}", shown, durable.message()));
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
  StatusOr<HeldDirectory> dir = hold_directory_of(path);
  if (!dir) {
    return dir.error();
  }
  return append_message_in(std::move(*dir), env::utf8_of(path.filename()), from_id, body,
                           busy_timeout, notice_id);
}

Status append_message_in(HeldDirectory dir, std::string_view name, std::string_view from_id,
                         std::string_view body, std::chrono::milliseconds busy_timeout,
                         std::string_view notice_id) {
  StatusOr<Spool> opened = Spool::open_in(std::move(dir), name, busy_timeout);
  if (!opened) {
    return opened.error();
  }
  return opened->insert(from_id, body, notice_id);
}

StatusOr<Delivery> find_notice(const std::filesystem::path& path, std::string_view notice_id,
                               std::chrono::milliseconds busy_timeout) {
  StatusOr<HeldDirectory> dir = hold_directory_of(path);
  if (!dir) {
    if (dir.error().code() == StatusCode::kMissing) {
      return Delivery::kNotDelivered;  // no perch, so no spool and no row either
    }
    return dir.error();
  }
  return find_notice_in(*dir, env::utf8_of(path.filename()), notice_id, busy_timeout);
}

StatusOr<Delivery> find_notice_in(const HeldDirectory& dir, std::string_view name,
                                  std::string_view notice_id,
                                  std::chrono::milliseconds busy_timeout) {
  auto unknown = [](const Status& why) -> StatusOr<Delivery> { return why; };
  auto not_delivered = [] { return StatusOr<Delivery>(Delivery::kNotDelivered); };
  const StatusOr<env::EntryInfo> present = env::entry_info(*dir, name);
  if (present && present->kind == env::EntryKind::kMissing) {
    return not_delivered();  // no spool, so no row either
  }
  if (Status usable = check_spool_names(*dir, name); !usable) {
    return unknown(usable);
  }
  if (!fits_in_int(notice_id)) {
    return not_delivered();
  }
  // Read-write without create: a hot journal must be rolled back before the answer means anything.
  StatusOr<std::unique_ptr<sqlite3, Spool::Closer>> opened =
      open_connection(*dir, name, SQLITE_OPEN_READWRITE);
  if (!opened) {
    return unknown(opened.error());
  }
  std::unique_ptr<sqlite3, Spool::Closer>& db = *opened;
  const std::string shown = env::utf8_of(dir->path() / env::path_from_utf8(name));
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
    return unknown(error_of(db.get(), fmt::format("cannot read spool {}", shown)));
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
  return unknown(error_of(db.get(), fmt::format("cannot read spool {}", shown)));
}

}  // namespace tovin::spool
