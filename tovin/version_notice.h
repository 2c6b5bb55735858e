// Exactly one version-change notice per upgrade, whatever kills the hook or fills the disk.
//
// The notice (a row in the perch's spool) and the record that it was given (the sentinel) live in
// two files that no single write can change together, so a write-ahead intent joins them:
//   1. the intent {id, from, to, perch} is written atomically and durably in the home directory;
//   2. the row and the intent's id are inserted into the spool in one SQLite transaction;
//   3. the sentinel is rewritten to `to`;
//   4. the intent is removed.
// A run that finds an intent settles it before anything else: when the id is in the spool, the
// notice went out and only the sentinel is brought up to date; when it is not, nothing went out
// and the intent is dropped, so the upgrade is announced afresh. A sentinel that already records
// `to` while the spool has no row means the row was lost after the sentinel moved (a power cut
// undid the commit): the sentinel goes back to `from`, so the upgrade is announced afresh too.
// Every step runs under the home lock.
#ifndef TOVIN_VERSION_NOTICE_H_
#define TOVIN_VERSION_NOTICE_H_

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "tovin/diagnostics.h"
#include "tovin/perch.h"
#include "tovin/semver.h"
#include "tovin/wait_budget.h"

namespace tovin::version_notice {

enum class Settled {
  kNothingPending,
  kFinished,   // the notice had gone out; the sentinel now records it and the intent is gone
  kDropped,    // the notice had not gone out; the intent is gone and the sentinel holds `from`
               // (untouched, or taken back from `to` when the row was lost after it moved)
  kUndecided,  // the intent stays (its spool cannot be asked, or the sentinel cannot be written)
};

// Settles an intent left by an earlier run. Call with the home lock held; `stale_before` is when
// it was taken. Problems go to `diag`.
Settled settle_pending(const std::filesystem::path& home,
                       std::chrono::system_clock::time_point stale_before, const WaitBudget& budget,
                       const DiagnosticSink& diag);

// A notice row as it is about to be inserted (what fault points in `deliver` see).
struct Row {
  std::filesystem::path spool;
  std::string from_id;
  std::string body;
  semver::Version from;
  semver::Version to;
};

enum class Delivery {
  kDelivered,            // row committed, sentinel records `to`, intent removed
  kDeliveredUnrecorded,  // row committed, the sentinel could not be written: a later run will
  kRefused,              // nothing was delivered (no intent could be written, or the spool
                         // refused the row), or whether the row committed cannot be told yet
                         // (the intent then stays); the sentinel is untouched, so a later run
                         // retries or settles it
};

// Delivers `body` as the notice of the upgrade `from` -> `to` into `self`'s spool, by the steps
// above. Call with the home lock held and no intent pending.
Delivery deliver(const std::filesystem::path& home, const perch::Perch& self,
                 const semver::Version& from, const semver::Version& to, std::string_view body,
                 std::chrono::system_clock::time_point stale_before, const WaitBudget& budget,
                 const DiagnosticSink& diag);

}  // namespace tovin::version_notice

#endif  // TOVIN_VERSION_NOTICE_H_
