/* The SQLite that a cross build compiles from source, tried on its target (under Wine or
 * qemu-user) the way this tree uses it: a file database opened with the spool's flags, a bound
 * insert read back, WAL mode, and a second connection kept out while the first holds the write
 * lock. Exits 0 and prints one line when all hold; otherwise names the step that failed.
 *
 *   sqlite_smoke DIR     works in DIR (which must exist) and removes what it made there */
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>

enum { kPathMax = 4096 };

static int fail(const char* step, sqlite3* db) {
  fprintf(stderr, "sqlite_smoke: %s failed: %s\n", step, db ? sqlite3_errmsg(db) : "no handle");
  return 1;
}

static int open_spool(const char* path, sqlite3** db) {
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path, db, flags, NULL) != SQLITE_OK)
    return 1;
  return sqlite3_busy_timeout(*db, 5000) != SQLITE_OK;
}

/* Inserts one row through bound parameters and reads its body back. */
static int round_trip(sqlite3* db) {
  static const char kBody[] = "<old>1.10.9</old>\n\xc3\xa9";
  sqlite3_stmt* stmt = NULL;
  int ok = sqlite3_prepare_v2(db, "INSERT INTO messages (from_id, body) VALUES (?1, ?2)", -1, &stmt,
                              NULL) == SQLITE_OK &&
           sqlite3_bind_text(stmt, 1, "smoke", -1, SQLITE_STATIC) == SQLITE_OK &&
           sqlite3_bind_text(stmt, 2, kBody, -1, SQLITE_STATIC) == SQLITE_OK &&
           sqlite3_step(stmt) == SQLITE_DONE;
  sqlite3_finalize(stmt);
  if (!ok)
    return 1;
  stmt = NULL;
  ok = sqlite3_prepare_v2(db, "SELECT body FROM messages WHERE id = last_insert_rowid()", -1, &stmt,
                          NULL) == SQLITE_OK &&
       sqlite3_step(stmt) == SQLITE_ROW &&
       strcmp((const char*)sqlite3_column_text(stmt, 0), kBody) == 0;
  sqlite3_finalize(stmt);
  return !ok;
}

/* WAL mode takes, and while `first` holds the write lock `second` is refused at once. */
static int locked_out(sqlite3* first, sqlite3* second) {
  sqlite3_stmt* stmt = NULL;
  int ok = sqlite3_prepare_v2(first, "PRAGMA journal_mode=WAL", -1, &stmt, NULL) == SQLITE_OK &&
           sqlite3_step(stmt) == SQLITE_ROW &&
           strcmp((const char*)sqlite3_column_text(stmt, 0), "wal") == 0;
  sqlite3_finalize(stmt);
  if (!ok || sqlite3_exec(first, "BEGIN IMMEDIATE", NULL, NULL, NULL) != SQLITE_OK)
    return 1;
  sqlite3_busy_timeout(second, 0);
  ok = sqlite3_exec(second, "BEGIN IMMEDIATE", NULL, NULL, NULL) == SQLITE_BUSY;
  return sqlite3_exec(first, "COMMIT", NULL, NULL, NULL) != SQLITE_OK || !ok;
}

static int run(const char* path) {
  sqlite3* first = NULL;
  sqlite3* second = NULL;
  int status = 0;
  if (open_spool(path, &first) || open_spool(path, &second)) {
    status = fail("open", first);
  } else if (sqlite3_exec(first,
                          "CREATE TABLE messages (id INTEGER PRIMARY KEY, from_id TEXT, body TEXT)",
                          NULL, NULL, NULL) != SQLITE_OK) {
    status = fail("create table", first);
  } else if (round_trip(first)) {
    status = fail("insert and read back", first);
  } else if (locked_out(first, second)) {
    status = fail("second connection locked out", second);
  }
  sqlite3_close(second);
  sqlite3_close(first);
  return status;
}

int main(int argc, char** argv) {
  char path[kPathMax];
  char side[kPathMax + 8];
  int status;
  if (argc != 2 || snprintf(path, sizeof path, "%s/sqlite_smoke.db", argv[1]) >= kPathMax) {
    fprintf(stderr, "usage: sqlite_smoke DIR\n");
    return 2;
  }
  remove(path);
  status = run(path);
  remove(path);
  snprintf(side, sizeof side, "%s-wal", path);
  remove(side);
  snprintf(side, sizeof side, "%s-shm", path);
  remove(side);
  if (status == 0) {
    printf("sqlite_smoke: ok (SQLite %s, thread-safe %d)\n", sqlite3_libversion(),
           sqlite3_threadsafe());
  }
  return status;
}
