// An open SQLite connection that closes itself: what a test opens to lay or hold a spool.
#ifndef TESTKIT_SQLITE_HANDLE_H_
#define TESTKIT_SQLITE_HANDLE_H_

#include <sqlite3.h>

#include <memory>

namespace testkit {

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// Holds what sqlite3_open* gave, even on failure: that handle must be closed too.
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

}  // namespace testkit

#endif  // TESTKIT_SQLITE_HANDLE_H_
