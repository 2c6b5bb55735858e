#include "tovin/version_notice.h"

#include <fmt/core.h>

#include <memory>
#include <utility>

#include "tovin/fault_point.h"
#include "tovin/notice_block.h"
#include "tovin/notice_intent.h"
#include "tovin/sentinel.h"
#include "tovin/spool.h"

namespace tovin::version_notice {
namespace {

void discard_intent(const std::filesystem::path& home, const DiagnosticSink& diag) {
  if (Status removed = notice_intent::discard(home); !removed) {
    diag(removed.message());
  }
}

// The perch's directory as it was checked, when the row's spool is still the one in it; a fault
// point that sent the row elsewhere, or a perch made up by hand, is reached by its path.
const spool::HeldDirectory* held_for(const perch::Perch& self, const Row& row) {
  return self.held && row.spool == self.spool_path() ? &self.held : nullptr;
}

// A fault point may change the row, or take the insert away (it then counts as done).
Status insert(const perch::Perch& self, Row& row, std::string_view notice_id,
              const WaitBudget& budget) {
  if (fault_point_skips("notice-insert", row)) {
    return Status::ok();
  }
  if (const spool::HeldDirectory* held = held_for(self, row)) {
    return spool::append_message_in(*held, perch::kSpoolFileName, row.from_id, row.body,
                                    budget.remaining(), notice_id);
  }
  return spool::append_message(row.spool, row.from_id, row.body, budget.remaining(), notice_id);
}

StatusOr<spool::Delivery> look_up(const perch::Perch& self, const Row& row,
                                  std::string_view notice_id, const WaitBudget& budget) {
  if (const spool::HeldDirectory* held = held_for(self, row)) {
    return spool::find_notice_in(*held, perch::kSpoolFileName, notice_id, budget.remaining());
  }
  return spool::find_notice(row.spool, notice_id, budget.remaining());
}

// Asks the spool of the perch named in a pending intent, through the perch directory itself: a
// link put in its place since is not followed, so the answer is about the spool that was written.
StatusOr<spool::Delivery> look_up_pending(const std::filesystem::path& home,
                                          const notice_intent::Intent& intent,
                                          const WaitBudget& budget) {
  StatusOr<env::Directory> perches =
      env::Directory::open(perch::perches_dir(home), env::Links::kFollow);
  StatusOr<env::Directory> dir =
      perches ? perches->child(intent.perch) : StatusOr<env::Directory>(perches.error());
  if (!dir) {
    if (dir.error().code() == StatusCode::kMissing) {
      return spool::Delivery::kNotDelivered;  // no perch, so no spool and no row either
    }
    const std::filesystem::path shown = perch::perches_dir(home) / intent.perch;
    return Status::error(
        fmt::format("cannot open perch {}: {}", env::utf8_of(shown), dir.error().message()));
  }
  const spool::HeldDirectory held = std::make_shared<const env::Directory>(std::move(*dir));
  return spool::find_notice_in(held, perch::kSpoolFileName, intent.id, budget.remaining());
}

// A fault point may take the write away (it then counts as done). A sentinel another process
// holds open (Windows refuses the replace then) is retried for what is left of the budget.
Status record_version(const std::filesystem::path& home, const semver::Version& to,
                      std::chrono::system_clock::time_point stale_before,
                      const WaitBudget& budget) {
  if (fault_point_skips("notice-sentinel-write")) {
    return Status::ok();
  }
  return sentinel::write(home, to, stale_before, budget.remaining());
}

// The sentinel records `to` but the spool has no row: the row was committed, the sentinel moved,
// and then the commit was lost (a power cut before the spool's directory reached the disk, or a
// spool removed since). The sentinel goes back to `from` before the intent goes, so the caller
// announces the upgrade afresh; killed in between, the next run finds the intent with the sentinel
// at `from` and drops it, which ends the same way.
Settled rewind_lost_notice(const std::filesystem::path& home, const notice_intent::Intent& intent,
                           std::chrono::system_clock::time_point stale_before,
                           const WaitBudget& budget, const DiagnosticSink& diag) {
  diag(
      fmt::format("version-change notice {} -> {} is missing from perch {} although version {} "
                  "is recorded; giving it again",
                  intent.from.text, intent.to.text, intent.perch, intent.to.text));
  if (Status written = sentinel::write(home, intent.from, stale_before, budget.remaining());
      !written) {
    diag(fmt::format("cannot take the sentinel back to {}; will try again: {}", intent.from.text,
                     written.message()));
    return Settled::kUndecided;
  }
  discard_intent(home, diag);
  return Settled::kDropped;
}

}  // namespace

Settled settle_pending(const std::filesystem::path& home,
                       std::chrono::system_clock::time_point stale_before, const WaitBudget& budget,
                       const DiagnosticSink& diag) {
  const notice_intent::Reading reading = notice_intent::read(home);
  if (reading.state == notice_intent::State::kNone) {
    return Settled::kNothingPending;
  }
  if (reading.state == notice_intent::State::kBroken) {
    // Intents are renamed into place whole, so this is not one of ours; it cannot tell whether a
    // notice went out, and keeping it would stop every later one.
    diag(reading.problem + "; removed");
    discard_intent(home, diag);
    return Settled::kDropped;
  }
  const notice_intent::Intent& intent = *reading.intent;
  StatusOr<spool::Delivery> lookup = look_up_pending(home, intent, budget);
  fault_point("notice-looked-up", lookup);
  if (!lookup) {
    diag(
        fmt::format("version-change notice {} -> {} may be pending in perch {}; will check "
                    "again: {}",
                    intent.from.text, intent.to.text, intent.perch, lookup.error().message()));
    return Settled::kUndecided;
  }
  const sentinel::Reading seen = sentinel::read(home);
  if (seen.state == sentinel::State::kUnreadable) {
    // It may say either version: dropping the intent now could give the notice twice or never.
    diag(seen.problem);
    return Settled::kUndecided;
  }
  switch (*lookup) {
    case spool::Delivery::kNotDelivered:
      if (seen.state == sentinel::State::kValid && *seen.version == intent.to) {
        return rewind_lost_notice(home, intent, stale_before, budget, diag);
      }
      discard_intent(home, diag);
      return Settled::kDropped;
    case spool::Delivery::kDelivered:
      break;
  }
  // Only the version the intent started from is moved on: anything else was written since by
  // someone who meant it.
  if (seen.state == sentinel::State::kValid && *seen.version == intent.from) {
    if (Status written = sentinel::write(home, intent.to, stale_before, budget.remaining());
        !written) {
      diag(
          fmt::format("version-change notice {} -> {} was delivered but version {} is not "
                      "recorded yet: {}",
                      intent.from.text, intent.to.text, intent.to.text, written.message()));
      return Settled::kUndecided;
    }
  }
  discard_intent(home, diag);
  return Settled::kFinished;
}

Delivery deliver(const std::filesystem::path& home, const perch::Perch& self,
                 const semver::Version& from, const semver::Version& to, std::string_view body,
                 std::chrono::system_clock::time_point stale_before, const WaitBudget& budget,
                 const DiagnosticSink& diag) {
  const notice_intent::Intent intent{notice_intent::new_id(), from, to, self.name};
  if (Status written = notice_intent::write(home, intent, stale_before, budget.remaining());
      !written) {
    // Nothing is inserted without an intent: a notice that could not be recorded afterwards
    // would be given again at every idle moment.
    diag(fmt::format("version-change notice {} -> {} not delivered, will retry: {}", from.text,
                     to.text, written.message()));
    return Delivery::kRefused;
  }
  fault_point("notice-intent-written");
  Row row{self.spool_path(), std::string(notice_block::kFromId), std::string(body), from, to};
  if (Status sent = insert(self, row, intent.id, budget); !sent) {
    // A commit can fail after its commit point (the directory sync that follows the journal's
    // unlink), so then the spool is asked before the intent goes. A failure before the commit
    // left nothing behind.
    StatusOr<spool::Delivery> lookup =
        sent.code() == StatusCode::kOutcomeUnknown
            ? look_up(self, row, intent.id, budget)
            : StatusOr<spool::Delivery>(spool::Delivery::kNotDelivered);
    if (!lookup) {
      // The intent stays: the next run asks the spool again and settles it.
      diag(fmt::format("version-change notice {} -> {} may not be delivered; will check again: {}",
                       from.text, to.text, sent.message()));
      return Delivery::kRefused;
    }
    if (*lookup == spool::Delivery::kNotDelivered) {
      // The transaction rolled back: the sentinel keeps the old version and the next idle moment
      // tries again with a fresh intent.
      diag(fmt::format("version-change notice {} -> {} not delivered, will retry: {}", from.text,
                       to.text, sent.message()));
      discard_intent(home, diag);
      return Delivery::kRefused;
    }
  }
  fault_point("notice-committed", std::as_const(row));
  if (Status written = record_version(home, to, stale_before, budget); !written) {
    // The intent stays: the next run finds the notice in the spool and records the version
    // without giving it again.
    diag(
        fmt::format("version-change notice {} -> {} delivered; version {} will be recorded "
                    "later: {}",
                    from.text, to.text, to.text, written.message()));
    return Delivery::kDeliveredUnrecorded;
  }
  fault_point("sentinel-recorded");
  discard_intent(home, diag);
  return Delivery::kDelivered;
}

}  // namespace tovin::version_notice
