// A perch's message spool: an SQLite database with a `messages` table.
#ifndef TOVIN_SPOOL_H_
#define TOVIN_SPOOL_H_

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "tovin/env.h"
#include "tovin/status.h"

struct sqlite3;

namespace tovin::spool {

// How long a writer waits for another connection's lock before giving up.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// The directory a spool lies in, held open for as long as its connection lives: the spool and its
// journals are reached through it, never again by its path (see env::Directory::library_name).
using HeldDirectory = std::shared_ptr<const env::Directory>;

class Spool {
 public:
  // Opens (creating when missing) the spool at `path`. Fails when it cannot be opened, or when the
  // spool or its journals exist as anything but regular files (a FIFO, a symbolic link); a file
  // that is not a database, or a lock held past the busy timeout, fails the first insert.
  static StatusOr<Spool> open(const std::filesystem::path& path,
                              std::chrono::milliseconds busy_timeout = kBusyTimeout);
  // The same for the spool `name` in `dir`.
  static StatusOr<Spool> open_in(HeldDirectory dir, std::string_view name,
                                 std::chrono::milliseconds busy_timeout = kBusyTimeout);

  // Appends one message in one transaction that also creates the `messages` table when missing,
  // so a fresh spool costs one commit. SQL is constant; all texts are bound parameters.
  // A non-empty `notice_id` is recorded in the same transaction (table `tovin_delivered_notices`,
  // created when missing; no reader of `messages` looks at it), so the row and the record that
  // it was given commit or vanish together. A failed COMMIT reports kOutcomeUnknown: the row may
  // have been committed all the same; every other failure leaves the spool as it was.
  Status insert(std::string_view from_id, std::string_view body, std::string_view notice_id = {});

  struct Closer {
    void operator()(sqlite3* db) const;
  };

 private:
  Spool(std::unique_ptr<sqlite3, Closer> db, HeldDirectory dir)
      : dir_(std::move(dir)), db_(std::move(db)) {}

  Status exec(const char* sql);
  Status insert_row(std::string_view from_id, std::string_view body);
  Status record_notice(std::string_view notice_id);

  HeldDirectory dir_;  // declared first, so it is let go only after the connection has closed
  std::unique_ptr<sqlite3, Closer> db_;
};

// Convenience for the hook: open, insert one message (recording `notice_id` with it when given),
// close.
Status append_message(const std::filesystem::path& path, std::string_view from_id,
                      std::string_view body, std::chrono::milliseconds busy_timeout = kBusyTimeout,
                      std::string_view notice_id = {});
Status append_message_in(HeldDirectory dir, std::string_view name, std::string_view from_id,
                         std::string_view body,
                         std::chrono::milliseconds busy_timeout = kBusyTimeout,
                         std::string_view notice_id = {});

enum class Delivery {
  kDelivered,     // the notice id is recorded in the spool
  kNotDelivered,  // no spool, no record table, or no such id: the row was never committed
};

// Whether the notice `notice_id` was delivered into the spool at `path`. Never creates the spool;
// a hot journal left by a killed writer is rolled back first, as any writer would. Fails when the
// spool could not be asked (busy, unreadable): decide later.
StatusOr<Delivery> find_notice(const std::filesystem::path& path, std::string_view notice_id,
                               std::chrono::milliseconds busy_timeout = kBusyTimeout);
StatusOr<Delivery> find_notice_in(const HeldDirectory& dir, std::string_view name,
                                  std::string_view notice_id,
                                  std::chrono::milliseconds busy_timeout = kBusyTimeout);

}  // namespace tovin::spool

#endif  // TOVIN_SPOOL_H_
