/*
 * Makes tovin's own code go wrong in one chosen way by acting at its named fault points.
 * inject_into_tovin stores the fault and the environment and registers commit_fault, which finds
 * the point in kPointHandlers and calls its handler. A handler compares the armed fault with those
 * it knows, then alters the subject, writes files itself, or answers kSkipStep to have tovin leave
 * the step out. What at_sentinel_read stores is used later by at_first_version_recorded, so those
 * two points depend on their order within a run.
 */
#include "tests/faults/fault_injection.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/unique_fd.h"
#include "testkit/json_text.h"
#include "tests/faults/faulty_output.h"
#include "tovin/atomic_file.h"
#include "tovin/diagnostics.h"
#include "tovin/echo_commune.h"
#include "tovin/environment.h"
#include "tovin/fault_point.h"
#include "tovin/file_read.h"
#include "tovin/hook_payload.h"
#include "tovin/notice_intent.h"
#include "tovin/perch.h"
#include "tovin/reference/changelog_text.h"
#include "tovin/semver.h"
#include "tovin/sentinel.h"
#include "tovin/spool.h"
#include "tovin/version_notice.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using tovin::FaultAction;
using tovin::FaultSubject;
using tovin::perch::Perch;
using tovin::semver::Version;

// Limits how much of a malformed sentinel is read back: 64 * 1024 = 65536 bytes.
constexpr std::size_t kMaxSentinelBytes = std::size_t{64} * 1024;
// Far below the hang guard of any test program, far above what a run takes.
constexpr unsigned kFifoWaitSeconds = 30;

struct Injection {
  Fault fault = Fault::kNone;
  tovin::Environment env;
  // The sentinel as first read under the lock, for the faults that keep or replace it.
  tovin::sentinel::State sentinel_state = tovin::sentinel::State::kAbsent;
  // Filled only when the sentinel was malformed and could be read within kMaxSentinelBytes, so a
  // value here also tells that there was a previous text to keep.
  std::optional<std::string> unreadable_sentinel;
};

// The handler is a plain function pointer and can carry no state, so the state lives in this one
// static, built on first use.
Injection& injection() {
  static Injection armed;
  return armed;
}

bool is(Fault fault) {
  return injection().fault == fault;
}

void diag(std::string_view line) {
  tovin::write_to_stderr(line);
}

std::optional<fs::path> home() {
  return injection().env.home_dir();
}

std::optional<Version> running() {
  return tovin::semver::parse(injection().env.running_version());
}

// Goes around tovin::sentinel::write, which takes a Version and so cannot produce the odd texts
// some faults need. Without a home directory nothing is written, and a failed write is reported on
// stderr while the run goes on.
void replace_sentinel_text(std::string_view text) {
  if (const auto dir = home()) {
    if (tovin::Status written =
            tovin::replace_file_atomically(tovin::sentinel::path_in(*dir), text);
        !written) {
      diag(written.message());
    }
  }
}

void write_sentinel(const Version& version) {
  if (const auto dir = home()) {
    if (tovin::Status written = tovin::sentinel::write(*dir, version); !written) {
      diag(written.message());
    }
  }
}

void forget_pending_notice() {
  if (const auto dir = home()) {
    if (tovin::Status gone = tovin::notice_intent::discard(*dir); !gone) {
      diag(gone.message());
    }
  }
}

void insert_row(const fs::path& spool, std::string_view from_id, std::string_view body) {
  if (tovin::Status sent = tovin::spool::append_message(spool, from_id, body); !sent) {
    diag(sent.message());
  }
}

// The companion perch of the perch whose spool is `spool`, when there is one.
std::optional<Perch> companion_of(const fs::path& spool) {
  const auto dir = home();
  if (!dir) {
    return std::nullopt;
  }
  // Relies on the spool lying directly in its perch directory: for a spool at perches/alpha/file
  // the name is "alpha", and the companion is looked up as "alpha" plus the suffix.
  const std::string self = spool.parent_path().filename().string();
  return tovin::perch::find_by_name(*dir, self + std::string(tovin::perch::kCompanionSuffix));
}

void leave_marker(const fs::path& perch_dir, bool as_directory) {
  const fs::path marker = perch_dir / tovin::echo_commune::kDoneMarkerName;
  std::error_code error;
  if (as_directory) {
    // Missing parent directories are created too, so callers must be sure that the perch itself
    // should exist. An error is dropped here, unlike in the file case below.
    fs::create_directories(marker, error);
  } else if (tovin::Status written = tovin::replace_file_atomically(marker, ""); !written) {
    diag(written.message());
  }
}

// What a careless reader does: a plain blocking open, then everything there is.
void read_without_care(const fs::path& path) {
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));  // NOLINT(*-vararg)
  if (!fd) {
    return;
  }
  std::array<char, 16384> buffer{};
  // The bytes are thrown away, since only the waiting matters. The loop ends at end of file or on
  // an error, so a FIFO whose writer stays open without writing holds the run here.
  while (::read(fd.get(), buffer.data(), buffer.size()) > 0) {
  }
}

// A FIFO opened as a plain file is, without O_NONBLOCK: the open waits for a writer. An alarm
// ends the wait after kFifoWaitSeconds, so the run goes on as tovin's own and ends by itself.
void wait_on_fifo(const fs::path& path) {
  struct stat status {};
  // stat follows symbolic links, so a link to a FIFO counts as one. Any other file returns before
  // the alarm is touched.
  if (::stat(path.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) {
    return;
  }
  struct sigaction wake {};
  // A handler has to be installed even though it does nothing, because the default action of
  // SIGALRM ends the process.
  wake.sa_handler = [](int) {};  // no SA_RESTART: the open gives up with EINTR
  struct sigaction before {};
  ::sigaction(SIGALRM, &wake, &before);
  ::alarm(kFifoWaitSeconds);
  // Returns when a writer opens the FIFO or the alarm interrupts the wait; nothing is read in
  // either case. The alarm is cancelled before the old action is restored, so a late SIGALRM
  // cannot meet the default action.
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));  // NOLINT(*-vararg)
  ::alarm(0);
  ::sigaction(SIGALRM, &before, nullptr);
}

FaultAction at_echo_commune_guard() {
  if (is(Fault::kEchoGuardIgnored)) {
    return FaultAction::kSkipStep;
  }
  if (is(Fault::kSentinelBeforeEchoGuard)) {
    // Records the upgrade before it looks at the guard, so the round consumes it.
    const auto dir = home();
    const std::optional<Version> now = running();
    if (dir && now) {
      const tovin::sentinel::Reading seen = tovin::sentinel::read(*dir);
      // Only a valid, older sentinel is moved on: 1.10.9 becomes 1.10.10, while an equal, newer or
      // malformed one stays as it was.
      if (seen.state == tovin::sentinel::State::kValid && *seen.version < *now) {
        write_sentinel(*now);
      }
    }
  }
  return FaultAction::kProceed;
}

void at_payload_read(const tovin::hook_payload::Payload& payload) {
  const auto dir = home();
  // The row goes to the perch of the payload's own session, so a payload without a session id
  // leaves none.
  if (!is(Fault::kForeignRows) || !dir || !payload.session_id) {
    return;
  }
  // Another sender's row, left on every path; only version-change rows may be counted.
  if (const std::optional<Perch> self =
          tovin::perch::resolve_by_session(*dir, *payload.session_id)) {
    insert_row(self->spool_path(), kForeignSender, "round finished");
  }
}

void at_self_perch_resolved(std::optional<Perch>& self) {
  const auto dir = home();
  // Both faults concern a session without a perch, so a perch that was found is left alone.
  if (self || !dir) {
    return;
  }
  if (is(Fault::kSentinelConsumedWithoutPerch)) {
    if (const std::optional<Version> now = running()) {
      write_sentinel(*now);
    }
  } else if (is(Fault::kNoPerchFallback)) {
    Perch fallback;
    fallback.name = std::string(kFallbackPerchName);
    fallback.dir = tovin::perch::perches_dir(*dir) / fallback.name;
    std::error_code error;
    fs::create_directories(fallback.dir, error);
    // self refers to the optional that tovin passed in, so filling it lets the run go on as if
    // this perch had been resolved.
    self = fallback;
  }
}

FaultAction at_up_to_date_return() {
  const std::optional<Version> now = running();
  if (is(Fault::kEqualEmits)) {
    // Skipping the step drops the early return, so equal versions go on towards the notice.
    return FaultAction::kSkipStep;
  }
  // Both faults write a file that needed no change: the first in another format, the second
  // through tovin's own writer, so that the text alone may show no difference.
  if (is(Fault::kEqualSentinelReformatted) && now) {
    replace_sentinel_text(reformatted_sentinel(now->text));
  } else if (is(Fault::kEqualSentinelRewrittenSameBytes) && now) {
    write_sentinel(*now);
  }
  return FaultAction::kProceed;
}

void at_sentinel_read(tovin::sentinel::Reading& seen) {
  Injection& armed = injection();
  // Saved before the override below, so at_first_version_recorded sees what the file really held
  // and not the forged kValid.
  armed.sentinel_state = seen.state;
  if (const auto dir = home(); dir && seen.state == tovin::sentinel::State::kMalformed) {
    // The raw text has to be fetched now, because recording the first version replaces the file
    // before at_first_version_recorded runs.
    if (tovin::StatusOr<std::string> text =
            tovin::read_file_bounded(tovin::sentinel::path_in(*dir), kMaxSentinelBytes)) {
      armed.unreadable_sentinel = std::move(*text);
    }
  }
  if (is(Fault::kUnknownSentinelEmits) && seen.state != tovin::sentinel::State::kValid) {
    // Counts an unknown last version as the very first one.
    seen.state = tovin::sentinel::State::kValid;
    // Version 0.0.0 sorts below a release such as 1.10.10, so the run looks like an upgrade.
    seen.version = tovin::semver::parse("0.0.0");
  }
}

void at_first_version_recorded() {
  const Injection& armed = injection();
  const std::optional<Version> now = running();
  if (!now) {
    return;
  }
  const std::optional<std::string>& previous = armed.unreadable_sentinel;
  // kMalformedSentinelKept keeps whatever text was saved, kUnparsableSentinelKept only text that
  // is not JSON. Under the latter, {"version":"$(echo pwned)"} is valid JSON and is not kept,
  // while not-json-at-all-just-garbage is.
  const bool keep_previous =
      previous && (is(Fault::kMalformedSentinelKept) ||
                   (is(Fault::kUnparsableSentinelKept) && !testkit::is_json(*previous)));
  const bool first_install = armed.sentinel_state == tovin::sentinel::State::kAbsent;
  // The branches cannot compete: a kept text implies a malformed sentinel, the UTF-16 faults an
  // absent one. Each replaces the sentinel tovin has just recorded.
  if (keep_previous) {
    replace_sentinel_text(sentinel_keeping_previous(now->text, *previous));
  } else if (first_install && is(Fault::kFirstInstallUtf16)) {
    replace_sentinel_text(utf16le(tovin::sentinel::render(*now), true));
  } else if (first_install && is(Fault::kFirstInstallUtf16WithoutBom)) {
    replace_sentinel_text(utf16le(tovin::sentinel::render(*now), false));
  }
}

// Picks the faults whose block is built anew from the versions and changelog entries;
// at_notice_insert edits the finished text for the others. A new fault that needs the entries must
// be added here.
bool changes_block_fields(Fault fault) {
  return fault == Fault::kStepCountUnfloored || fault == Fault::kStepCountIncludesOld ||
         fault == Fault::kOldDateLeft || fault == Fault::kClosingTagMissingAndNewDateLeft;
}

// Works on the row before tovin inserts it, so changes to its body, sender or spool end up in the
// one row that tovin writes itself.
FaultAction at_notice_insert(tovin::version_notice::Row& row) {
  const Injection& armed = injection();
  if (is(Fault::kNoSpool)) {
    return FaultAction::kSkipStep;  // believes the notice went out
  }
  const std::optional<fs::path> plugin_root = armed.env.plugin_root_dir();
  const std::string root_text = plugin_root ? plugin_root->string() : "";
  if (changes_block_fields(armed.fault)) {
    // Stays empty without a plugin root, and the block is then built from no entries.
    std::vector<tovin::changelog::Entry> entries;
    if (plugin_root) {
      entries = tovin::changelog::load(*plugin_root / "CHANGELOG.md");
    }
    row.body = faulty_block(armed.fault, row.from, row.to, entries, root_text);
  } else {
    row.body = tampered_block(armed.fault, std::move(row.body), root_text);
  }
  if (is(Fault::kBlockInCompanion)) {
    // Without a companion the row keeps its own spool, and the fault leaves no trace.
    if (const std::optional<Perch> companion = companion_of(row.spool)) {
      row.spool = companion->spool_path();
    }
  } else if (is(Fault::kWrongSenderTag)) {
    row.from_id = std::string(kMisspelledSender);
  } else if (is(Fault::kSentinelBeforeRow)) {
    // As a program that keeps no record of a pending notice would: tovin gives again a notice it
    // finds missing behind a moved sentinel, so the record goes too.
    write_sentinel(row.to);
    forget_pending_notice();
  }
  return FaultAction::kProceed;
}

// Runs once tovin's row is in, so these rows come on top of it. They copy the row as it is passed
// here, sender and body included.
void at_notice_committed(const tovin::version_notice::Row& row) {
  if (is(Fault::kTwoVersionChangeRows)) {
    insert_row(row.spool, row.from_id, row.body);
  } else if (is(Fault::kBlockAlsoInCompanion)) {
    if (const std::optional<Perch> companion = companion_of(row.spool)) {
      insert_row(companion->spool_path(), row.from_id, row.body);
    }
  }
}

// Faults that leave their own result in place of the sentinel must also skip the step, or tovin's
// write would follow and undo them.
FaultAction at_notice_sentinel_write() {
  const auto dir = home();
  const std::optional<Version> now = running();
  switch (injection().fault) {
    case Fault::kSentinelNotRewritten:
      return FaultAction::kSkipStep;
    case Fault::kSentinelRemoved:
      if (dir) {
        std::error_code error;
        fs::remove(tovin::sentinel::path_in(*dir), error);
      }
      return FaultAction::kSkipStep;
    case Fault::kSentinelPlainText:
      if (now) {
        replace_sentinel_text(plain_text_sentinel(now->text));
      }
      // Skipped even when the running version does not parse; the old sentinel then stays.
      return FaultAction::kSkipStep;
    default:
      return FaultAction::kProceed;
  }
}

void at_notice_emitted(const Perch& self) {
  const auto dir = home();
  if (!dir) {
    return;
  }
  // Built from the name alone, so the directory need not exist.
  const fs::path companion_dir =
      tovin::perch::perches_dir(*dir) / (self.name + std::string(tovin::perch::kCompanionSuffix));
  switch (injection().fault) {
    case Fault::kMoreDoneInCompanion:
      // The echo-commune round runs although a notice went out.
      tovin::echo_commune::run_if_live(*dir, self, diag);
      break;
    case Fault::kMoreDoneInLivePerch:
      leave_marker(self.dir, false);
      break;
    case Fault::kMoreDoneDirectoryInLivePerch:
      leave_marker(self.dir, true);
      break;
    case Fault::kMoreDoneDirectoryInCompanion:
      // Checked first because leave_marker creates missing parents and would otherwise bring a
      // companion perch into being.
      if (std::error_code error; fs::is_directory(companion_dir, error)) {
        leave_marker(companion_dir, true);
      }
      break;
    default:
      break;
  }
}

void at_notice_looked_up(tovin::StatusOr<tovin::spool::Delivery>& lookup) {
  if (is(Fault::kInsertRetried)) {
    // Never asks the spool: the half-done notice is taken as lost and given again.
    lookup = tovin::spool::Delivery::kNotDelivered;
  }
}

// The two altered texts are written here and tovin's own write is skipped, as it would replace
// them with the regular form.
FaultAction at_remind_sentinel_write(const Version& version) {
  switch (injection().fault) {
    case Fault::kRemindNotWritten:
      return FaultAction::kSkipStep;
    case Fault::kRemindSpacedSentinel:
      replace_sentinel_text(spaced_sentinel(version.text));
      return FaultAction::kSkipStep;
    case Fault::kRemindExtraField:
      replace_sentinel_text(sentinel_with_extra_field(version.text));
      return FaultAction::kSkipStep;
    default:
      return FaultAction::kProceed;
  }
}

// Calls `action` with the point's subject. A subject of another type means tovin's point changed
// under the stand-in: the fault would silently do nothing, so the stand-in stops loudly instead.
template <typename T, typename Action>
FaultAction with_subject(std::string_view point, FaultSubject subject, Action action) {
  T* value = subject.as<T>();
  if (value == nullptr) {
    diag(fmt::format("faulty_tovin: fault point {} no longer carries the subject it expects",
                     point));
    std::abort();
  }
  // Lets handlers that only change their subject return void: their answer becomes kProceed, and
  // only handlers that may skip a step need to return an action.
  if constexpr (std::is_same_v<decltype(action(*value)), FaultAction>) {
    return action(*value);
  } else {
    action(*value);
    return FaultAction::kProceed;
  }
}

// Serves faults that consist of nothing more than leaving a step out.
FaultAction skip_when(Fault fault) {
  return is(fault) ? FaultAction::kSkipStep : FaultAction::kProceed;
}

// handle is a plain function pointer, which lets lambdas without captures fill a constexpr table.
// It receives the point's name so that with_subject can print it.
struct PointHandler {
  std::string_view point;
  FaultAction (*handle)(std::string_view point, FaultSubject subject);
};

// Every point of tovin's that some fault acts at.
constexpr PointHandler kPointHandlers[] = {
    {"echo-commune-guard", [](auto, auto) { return at_echo_commune_guard(); }},
    {"payload-read",
     [](std::string_view point, FaultSubject subject) {
       return with_subject<const tovin::hook_payload::Payload>(point, subject, at_payload_read);
     }},
    {"stop-hook-guard", [](auto, auto) { return skip_when(Fault::kStopHookIgnored); }},
    {"self-perch-resolved",
     [](std::string_view point, FaultSubject subject) {
       return with_subject<std::optional<Perch>>(point, subject, at_self_perch_resolved);
     }},
    {"up-to-date-return", [](auto, auto) { return at_up_to_date_return(); }},
    {"home-lock",
     [](auto, auto) {
       // Two faults run without the lock. Only the missing lock is arranged at this point, not the
       // flood on stderr.
       return is(Fault::kStderrFloodWithoutLock) ? FaultAction::kSkipStep
                                                 : skip_when(Fault::kHomeLockSkipped);
     }},
    {"sentinel-read",
     [](std::string_view point, FaultSubject subject) {
       return with_subject<tovin::sentinel::Reading>(point, subject, at_sentinel_read);
     }},
    {"first-version-recorded",
     [](auto, auto) {
       at_first_version_recorded();
       return FaultAction::kProceed;
     }},
    {"downgrade-record", [](auto, auto) { return skip_when(Fault::kDowngradeAnnounced); }},
    {"notice-looked-up",
     [](std::string_view point, FaultSubject subject) {
       return with_subject<tovin::StatusOr<tovin::spool::Delivery>>(point, subject,
                                                                    at_notice_looked_up);
     }},
    {"notice-insert",
     [](std::string_view point, FaultSubject subject) {
       return with_subject<tovin::version_notice::Row>(point, subject, at_notice_insert);
     }},
    {"notice-committed",
     [](std::string_view point, FaultSubject subject) {
       return with_subject<const tovin::version_notice::Row>(point, subject, at_notice_committed);
     }},
    {"notice-sentinel-write", [](auto, auto) { return at_notice_sentinel_write(); }},
    {"notice-emitted",
     [](std::string_view point, FaultSubject subject) {
       return with_subject<const Perch>(point, subject, at_notice_emitted);
     }},
    {"remind-sentinel-write",
     [](std::string_view point, FaultSubject subject) {
       return with_subject<const Version>(point, subject, at_remind_sentinel_write);
     }},
    {"file-open",
     [](std::string_view point, FaultSubject subject) {
       // Both faults open a descriptor of their own and return nothing, so with_subject answers
       // kProceed and tovin carries on with its own work once they come back.
       return with_subject<const fs::path>(point, subject, [](const fs::path& path) {
         if (is(Fault::kBlockingRead)) {
           read_without_care(path);
         } else if (is(Fault::kFifoWaitedOn)) {
           wait_on_fifo(path);
         }
       });
     }},
};

// Names are compared exactly, so a row must spell its point as tovin passes it. Points without a
// row proceed unchanged, which lets tovin have more points than there are handlers.
FaultAction commit_fault(std::string_view point, FaultSubject subject) {
  for (const PointHandler& handler : kPointHandlers) {
    if (handler.point == point) {
      return handler.handle(point, subject);
    }
  }
  return FaultAction::kProceed;
}

}  // namespace

// The handler is registered last, so commit_fault cannot run before the fault and environment are
// in place. The environment is taken once, here, so home, plugin root and running version must be
// set before the call. The stored sentinel fields are not reset, which fits one call per process.
void inject_into_tovin(Fault fault) {
  injection().fault = fault;
  injection().env = tovin::Environment::from_process();
  tovin::set_fault_point_handler(&commit_fault);
}

}  // namespace faults
