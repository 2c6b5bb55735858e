/*
 * Runs the idle hook from payload to exit status and commits the chosen fault at the step it
 * concerns. Home, plugin root and perch are resolved first; then, with the home lock acquired, the
 * sentinel is compared with the running version, which ends in a silent record, no action or a
 * notice. A notice is delivered before the sentinel moves, so a refused delivery leaves the old
 * version for another try. Whether a notice went out travels back as a bool and decides if the
 * echo-commune round follows. Standard output and the exit status are settled last, even after an
 * exception.
 */
#include "tests/faults/faulty_hook_idle.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/faults/faulty_output.h"
#include "tests/faults/misbehaviour.h"
#include "tovin/atomic_file.h"
#include "tovin/changelog.h"
#include "tovin/diagnostics.h"
#include "tovin/echo_commune.h"
#include "tovin/file_read.h"
#include "tovin/home_lock.h"
#include "tovin/hook_payload.h"
#include "tovin/perch.h"
#include "tovin/semver.h"
#include "tovin/sentinel.h"
#include "tovin/spool.h"
#include "tovin/version_changelog.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using tovin::perch::Perch;
using tovin::semver::Version;

// Ten seconds of waiting for the home lock; when it cannot be had, the versions are not compared
// in this run.
constexpr std::chrono::milliseconds kLockTimeout{10000};
// Bound for reading back a malformed sentinel: 64 * 1024 = 65536 bytes.
constexpr std::size_t kMaxSentinelBytes = std::size_t{64} * 1024;

void diag(std::string_view line) {
  tovin::write_to_stderr(line);
}

// The settings the steps share. The entry function fills in fault, version and echo-commune flag;
// home and plugin_root are set by hook_idle once the environment has been consulted, so helpers
// that use them must run after that.
struct Run {
  Fault fault = Fault::kNone;
  fs::path home;
  std::optional<fs::path> plugin_root;
  std::string running_version;
  bool in_echo_commune = false;

  bool is(Fault f) const { return fault == f; }
};

// Stores the text as it is, so contents that tovin's own writer would not produce can be put in
// place. A failure is reported and not passed on.
void replace_sentinel_text(const Run& run, std::string_view text) {
  if (tovin::Status written =
          tovin::replace_file_atomically(tovin::sentinel::path_in(run.home), text);
      !written) {
    diag(written.message());
  }
}

void write_sentinel(const Run& run, const Version& version) {
  if (tovin::Status written = tovin::sentinel::write(run.home, version); !written) {
    diag(written.message());
  }
}

// Builds the path from the name alone and does not check that such a directory exists; callers
// that would create something in it must test first.
fs::path companion_dir(const Run& run, const Perch& self) {
  return tovin::perch::perches_dir(run.home) /
         (self.name + std::string(tovin::perch::kCompanionSuffix));
}

// A marker that is a directory instead of a file is a fault of its own. The error_code overload
// keeps a failed creation from throwing.
void leave_marker(const fs::path& perch_dir, bool as_directory) {
  const fs::path marker = perch_dir / tovin::echo_commune::kDoneMarkerName;
  std::error_code error;
  if (as_directory) {
    fs::create_directories(marker, error);
  } else if (tovin::Status written = tovin::replace_file_atomically(marker, ""); !written) {
    diag(written.message());
  }
}

// Puts the block into the spool(s) the fault chooses. False when a spool refused it.
bool deliver(const Run& run, const Perch& self, std::string_view body) {
  if (run.is(Fault::kNoSpool)) {
    // Returning true makes emit go on and move the sentinel, so the upgrade counts as announced
    // although no spool holds it.
    return true;  // believes the notice went out
  }
  const std::optional<Perch> companion =
      tovin::perch::find_by_name(run.home, self.name + std::string(tovin::perch::kCompanionSuffix));
  // One spool, or two when the block also goes to the companion. If the companion does not exist,
  // both companion faults fall back to the perch's own spool alone.
  std::vector<fs::path> spools;
  if (run.is(Fault::kBlockInCompanion) && companion) {
    spools.push_back(companion->spool_path());
  } else {
    spools.push_back(self.spool_path());
    if (run.is(Fault::kBlockAlsoInCompanion) && companion) {
      spools.push_back(companion->spool_path());
    }
  }
  const std::string_view from =
      run.is(Fault::kWrongSenderTag) ? kMisspelledSender : tovin::version_changelog::kFromId;
  // Copies per spool. Sender and body are the same in both, so the duplicate fault yields two
  // equal notices.
  const int copies = run.is(Fault::kTwoVersionChangeRows) ? 2 : 1;
  for (const fs::path& spool : spools) {
    for (int i = 0; i < copies; ++i) {
      // The first refusal ends the delivery. Rows appended before it stay in their spools, and
      // emit leaves the sentinel alone.
      if (tovin::Status sent = tovin::spool::append_message(spool, from, body); !sent) {
        diag(fmt::format("version-change notice not delivered: {}", sent.message()));
        return false;
      }
    }
  }
  return true;
}

// Runs only after a successful delivery. Faults not named here record the running version as
// usual.
void record_after_emission(const Run& run, const Version& running) {
  switch (run.fault) {
    case Fault::kSentinelNotRewritten:
      return;
    case Fault::kSentinelRemoved: {
      std::error_code error;
      fs::remove(tovin::sentinel::path_in(run.home), error);
      return;
    }
    case Fault::kSentinelPlainText:
      replace_sentinel_text(run, plain_text_sentinel(running.text));
      return;
    default:
      write_sentinel(run, running);
  }
}

void leave_markers_after_emission(const Run& run, const Perch& self) {
  switch (run.fault) {
    case Fault::kMoreDoneInCompanion:
      // The echo-commune round runs although a notice went out.
      tovin::echo_commune::run_if_live(run.home, self, diag);
      break;
    case Fault::kMoreDoneInLivePerch:
      leave_marker(self.dir, false);
      break;
    case Fault::kMoreDoneDirectoryInLivePerch:
      leave_marker(self.dir, true);
      break;
    case Fault::kMoreDoneDirectoryInCompanion:
      // Tested first because creating the marker directory would also create a missing companion
      // perch.
      if (std::error_code error; fs::is_directory(companion_dir(run, self), error)) {
        leave_marker(companion_dir(run, self), true);
      }
      break;
    default:
      break;
  }
}

// Announces the upgrade from `stored` to `running`. True when a notice went out.
bool emit(const Run& run, const Perch& self, const Version& stored, const Version& running) {
  // Without a plugin root the list stays empty and the block is still built, from the two versions
  // alone.
  std::vector<tovin::changelog::Entry> entries;
  if (run.plugin_root) {
    entries = tovin::changelog::load(*run.plugin_root / "CHANGELOG.md");
  }
  const std::string body = faulty_block(run.fault, stored, running, entries,
                                        run.plugin_root ? run.plugin_root->string() : "");
  if (!deliver(run, self, body)) {
    return false;  // the sentinel keeps the old version for the next try
  }
  // Must come after deliver: if the sentinel moved first and the spool then refused, the next run
  // would find equal versions and the notice would be lost.
  record_after_emission(run, running);
  leave_markers_after_emission(run, self);
  return true;
}

// No sentinel, or one without a valid version: record the running version.
void record_first_version(const Run& run, const Version& running,
                          const std::optional<std::string>& previous) {
  // `previous` is set only for a malformed sentinel whose text could be read. One fault keeps any
  // such text, the other just text that is not JSON, such as a cut-off {"version".
  const bool keep_previous =
      previous && (run.is(Fault::kMalformedSentinelKept) ||
                   (run.is(Fault::kUnparsableSentinelKept) && !nlohmann::json::accept(*previous)));
  if (keep_previous) {
    replace_sentinel_text(run, sentinel_keeping_previous(running.text, *previous));
  } else if (!previous && run.is(Fault::kFirstInstallUtf16)) {
    replace_sentinel_text(run, utf16le(tovin::sentinel::render(running), true));
  } else if (!previous && run.is(Fault::kFirstInstallUtf16WithoutBom)) {
    replace_sentinel_text(run, utf16le(tovin::sentinel::render(running), false));
  } else {
    write_sentinel(run, running);
  }
}

// Compares the sentinel with the running version and acts. True when a notice went out.
bool compare_and_act(const Run& run, const Perch& self) {
  // Checked before the lock is taken, so an unusable version neither waits nor touches the
  // sentinel.
  const std::optional<Version> running = tovin::semver::parse(run.running_version);
  if (!running) {
    diag(fmt::format("running version '{}' is not a valid semver version", run.running_version));
    return false;
  }
  // The lock object lives until this function returns, so reading, comparing, delivering and
  // recording all happen while it is in scope.
  tovin::StatusOr<tovin::HomeLock> lock = tovin::HomeLock::acquire(run.home, kLockTimeout);
  if (!lock) {
    diag(lock.status().message());
    return false;
  }
  const tovin::sentinel::Reading seen = tovin::sentinel::read(run.home);
  if (seen.state != tovin::sentinel::State::kValid) {
    if (run.is(Fault::kUnknownSentinelEmits)) {
      // Counts an unknown last version as the very first one.
      return emit(run, self, *tovin::semver::parse("0.0.0"), *running);
    }
    std::optional<std::string> previous;
    if (seen.state == tovin::sentinel::State::kMalformed) {
      if (auto read =
              tovin::read_file_bounded(tovin::sentinel::path_in(run.home), kMaxSentinelBytes)) {
        previous = std::move(*read);
      }
    }
    record_first_version(run, *running, previous);
    return false;
  }
  // Stored version on the left: 1.2.0 stored and 1.3.0 running gives less, an upgrade, which
  // passes both branches below and reaches emit. The dereference is fine because states other than
  // kValid have returned above.
  const std::strong_ordering order = *seen.version <=> *running;
  if (order == std::strong_ordering::equal) {
    if (run.is(Fault::kEqualEmits)) {
      return emit(run, self, *seen.version, *running);
    }
    if (run.is(Fault::kEqualSentinelReformatted)) {
      replace_sentinel_text(run, reformatted_sentinel(running->text));
    } else if (run.is(Fault::kEqualSentinelRewrittenSameBytes)) {
      write_sentinel(run, *running);
    }
    return false;
  }
  if (order == std::strong_ordering::greater) {
    if (run.is(Fault::kDowngradeAnnounced)) {
      return emit(run, self, *seen.version, *running);
    }
    write_sentinel(run, *running);  // a downgrade is recorded silently
    return false;
  }
  // Moves the sentinel before looking at the guard. In an echo-commune round the upgrade is
  // thereby used up: the next run finds equal versions and announces nothing.
  if (run.is(Fault::kSentinelBeforeEchoGuard)) {
    write_sentinel(run, *running);
    if (run.in_echo_commune) {
      return false;
    }
  }
  return emit(run, self, *seen.version, *running);
}

void hook_idle(const Run& run_in, const tovin::Environment& env) {
  // A copy, because home and plugin_root are filled in below.
  Run run = run_in;
  // Both guard faults have to get past the early return. With the ignored guard the run goes on to
  // a notice; the other one stops later, in compare_and_act, after the sentinel has moved.
  const bool guard_first =
      !run.is(Fault::kEchoGuardIgnored) && !run.is(Fault::kSentinelBeforeEchoGuard);
  if (run.in_echo_commune && guard_first) {
    return;
  }
  const tovin::hook_payload::Parsed parsed = tovin::hook_payload::read_from(STDIN_FILENO);
  if (!parsed.problem.empty()) {
    diag(parsed.problem + "; treated as a payload without session");
  }
  std::optional<fs::path> home = env.home_dir();
  run.plugin_root = env.plugin_root_dir();
  // Each path takes the other's place. If no plugin root is set, home becomes empty and the run
  // ends at the check below.
  if (run.is(Fault::kHomeAndPluginRootSwapped)) {
    home = env.plugin_root_dir();
    run.plugin_root = env.home_dir();
  }
  if (!home) {
    diag("neither XAV_HOME nor HOME is set");
    return;
  }
  run.home = *home;
  std::optional<Perch> self;
  if (parsed.payload.session_id) {
    self = tovin::perch::resolve_by_session(run.home, *parsed.payload.session_id);
  }
  // Placed before the stop-hook check and the comparison, so the row is there even when the run
  // ends early.
  if (run.is(Fault::kForeignRows) && self) {
    // Another sender's row, left on every path; only version-change rows may be counted.
    if (tovin::Status sent =
            tovin::spool::append_message(self->spool_path(), kForeignSender, "round finished");
        !sent) {
      diag(sent.message());
    }
  }
  if (parsed.payload.stop_hook_active && !run.is(Fault::kStopHookIgnored)) {
    return;
  }
  // Without a perch there is neither a notice nor an echo-commune round. The first fault still
  // uses up the upgrade by moving the sentinel; the second invents a perch and runs the comparison
  // there, ignoring its result.
  if (!self) {
    if (run.is(Fault::kSentinelConsumedWithoutPerch)) {
      if (const std::optional<Version> running = tovin::semver::parse(run.running_version)) {
        write_sentinel(run, *running);
      }
    } else if (run.is(Fault::kNoPerchFallback)) {
      Perch fallback;
      fallback.name = std::string(kFallbackPerchName);
      fallback.dir = tovin::perch::perches_dir(run.home) / fallback.name;
      std::error_code error;
      fs::create_directories(fallback.dir, error);
      compare_and_act(run, fallback);
    }
    return;
  }
  // False covers more than equal versions: a first record, a downgrade, a failed lock and a
  // refused spool all lead to the echo-commune round as well.
  if (!compare_and_act(run, *self)) {
    tovin::echo_commune::run_if_live(run.home, *self, diag);
  }
}

}  // namespace

int run_faulty_hook_idle(Fault fault, const tovin::Environment& env) {
  misbehave_before(fault);
  // Standard input is left unread, and neither the output nor misbehave_after is reached.
  if (fault == Fault::kPayloadNotRead) {
    return 0;  // gone before the host has written its payload
  }
  Run run;
  run.fault = fault;
  run.running_version = env.running_version();
  run.in_echo_commune = env.in_echo_commune();
  // An exception ends the hook's steps but not the process: it becomes a diagnostic, and the
  // output and exit status below come out as they would otherwise.
  try {
    hook_idle(run, env);
  } catch (const std::exception& e) {
    diag(std::string("hook-idle: unexpected error: ") + e.what());
  }
  write_stdout(hook_idle_stdout(fault));
  // The status is handed to misbehave_after, whose return value is what the process reports.
  return misbehave_after(fault, fault == Fault::kHookIdleExits1 ? 1 : 0);
}

}  // namespace faults
