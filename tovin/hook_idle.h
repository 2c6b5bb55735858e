// `tovin hook-idle`: the host's Stop hook. It notices a plugin upgrade by comparing the version
// sentinel with the running version and leaves one version-change block in the session's own
// perch spool. It never writes to standard output and never fails the host.
#ifndef TOVIN_HOOK_IDLE_H_
#define TOVIN_HOOK_IDLE_H_

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tovin/diagnostics.h"
#include "tovin/env.h"

namespace tovin::hook_idle {

// All the time one run may spend waiting on other processes: the home lock and a busy spool
// together. The host waits on its Stop hook before the user can go on, so this stays well under
// the second past which a pause reads as a stall, while being ten times what a healthy holder
// keeps either lock (one emission: three small fsynced writes, tens of milliseconds even on a
// slow disk). Past it the run gives up and the notice waits for the next idle moment; the intent
// keeps it from being lost or given twice.
inline constexpr std::chrono::milliseconds kWaitBudget{500};

struct Config {
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> plugin_root;  // holds CHANGELOG.md
  std::string running_version;
  bool in_echo_commune = false;
  env::NativeFile payload_fd = env::standard_input();  // standard input in the program
  std::chrono::milliseconds wait_budget = kWaitBudget;
};

enum class Outcome {
  kInEchoCommune,        // TOVIN_ECHO_COMMUNE=1: nothing read or written
  kStopHookActive,       // the host is already continuing from a Stop hook
  kNoHome,               // neither XAV_HOME nor HOME
  kNoPerch,              // no perch carries the payload's session
  kBadRunningVersion,    // the running version is not a semantic version
  kSentinelInitialised,  // no or malformed sentinel: running version recorded, no row
  kSentinelUnreadable,   // a sentinel it may not read: reported and left alone, no row
  kUpToDate,             // sentinel equals the running version: nothing touched
  kEmitted,              // one version-change row added (the sentinel records it, now or later)
  kDowngradeRecorded,    // sentinel newer than the running version: rewritten, no row
  kEmitFailed,           // the spool refused the row: sentinel left for the next run
  kNoticeUnsettled,      // an earlier run's notice cannot be settled yet: nothing else done
  kSentinelWriteFailed,  // the sentinel could not be written
  kLockFailed,           // the home lock could not be taken
};

// What one run did: its outcome, and whether an echo-commune round followed.
struct RunSummary {
  Outcome outcome = Outcome::kNoHome;
  bool echo_commune_ran = false;
};

// Runs the hook. Every outcome is a success for the host; problems go to `diag`.
//
// Order: the echo-commune guard (before anything is read), the payload, `stop_hook_active`, the
// self perch, then the sentinel comparison under the home lock. After an emission it returns at
// once; only when nothing was emitted does a live perch get its echo-commune round.
//
// A stored version newer than the running one (the plugin was downgraded) is recorded silently:
// the sentinel takes the running version and no row is written, so a later upgrade is announced
// from the version actually installed.
RunSummary run(const Config& config, const DiagnosticSink& diag);

}  // namespace tovin::hook_idle

#endif  // TOVIN_HOOK_IDLE_H_
