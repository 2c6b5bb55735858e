/* The least an emission must do: open a fresh spool, create the table, insert one row. */
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>

/* About the size of a real version-change block. */
static char body[1200];

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s SPOOL_PATH\n", argv[0]);
    return 2;
  }
  sqlite3* db = NULL;
  int rc = sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL);
  if (rc == SQLITE_OK) {
    rc = sqlite3_exec(db,
                      "CREATE TABLE IF NOT EXISTS messages "
                      "(id INTEGER PRIMARY KEY, from_id TEXT NOT NULL, body TEXT NOT NULL)",
                      NULL, NULL, NULL);
  }
  sqlite3_stmt* insert = NULL;
  if (rc == SQLITE_OK) {
    rc = sqlite3_prepare_v2(db, "INSERT INTO messages (from_id, body) VALUES (?1, ?2)", -1, &insert,
                            NULL);
  }
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(insert, 1, "version-change", -1, SQLITE_STATIC);
    memset(body, 'x', sizeof body - 1);
    sqlite3_bind_text(insert, 2, body, -1, SQLITE_STATIC);
    rc = sqlite3_step(insert) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
  }
  if (rc != SQLITE_OK) {
    fprintf(stderr, "sqlite_floor: %s\n", sqlite3_errmsg(db));
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}
