#include "tovin/hook_idle.h"

#include <fmt/core.h>

#include <compare>
#include <string_view>
#include <utility>

#include "tovin/changelog.h"
#include "tovin/echo_commune.h"
#include "tovin/fault_point.h"
#include "tovin/home_lock.h"
#include "tovin/hook_payload.h"
#include "tovin/notice_block.h"
#include "tovin/notice_intent.h"
#include "tovin/perch.h"
#include "tovin/semver.h"
#include "tovin/sentinel.h"
#include "tovin/spool.h"
#include "tovin/version_notice.h"

namespace tovin::hook_idle {
namespace {

// A sentinel another process holds open (Windows refuses the replace then) is retried for what
// is left of the run's wait budget.
Outcome record_running_version(const std::filesystem::path& home, const semver::Version& running,
                               std::chrono::system_clock::time_point stale_before,
                               Outcome on_success, const WaitBudget& budget,
                               const DiagnosticSink& diag) {
  if (Status written = sentinel::write(home, running, stale_before, budget.remaining()); !written) {
    diag(fmt::format("cannot record version {}: {}", running.text, written.message()));
    return Outcome::kSentinelWriteFailed;
  }
  return on_success;
}

Outcome announce_upgrade(const std::filesystem::path& home, const perch::Perch& self,
                         const changelog::Summary& summary, const semver::Version& stored,
                         const semver::Version& running,
                         std::chrono::system_clock::time_point stale_before,
                         const WaitBudget& budget, const DiagnosticSink& diag) {
  const std::string body = notice_block::render(notice_block::fields_for(stored, running, summary));
  switch (version_notice::deliver(home, self, stored, running, body, stale_before, budget, diag)) {
    case version_notice::Delivery::kDelivered:
    case version_notice::Delivery::kDeliveredUnrecorded:
      return Outcome::kEmitted;
    case version_notice::Delivery::kRefused:
      break;
  }
  return Outcome::kEmitFailed;
}

// What one run compares and acts on, once the running version is known.
struct Comparison {
  const Config& config;
  const std::filesystem::path& home;
  const perch::Perch& self;
  const semver::Version& running;
  const WaitBudget& budget;
  const DiagnosticSink& diag;
};

// The entries of the changelog from `from` up to the running version.
changelog::Summary summarize(const Comparison& run, const semver::Version& from) {
  return run.config.plugin_root
             ? changelog::summarize_file(*run.config.plugin_root / "CHANGELOG.md", from,
                                         run.running, run.diag)
             : changelog::Summarizer(from, run.running).summary();
}

// What a valid sentinel's version calls for against the running one.
enum class Step { kNothing, kRecordDowngrade, kAnnounce };

// `step`, unless a test build takes it away at `point` (see fault_point.h): the run then goes on
// to announce, as if the versions called for it.
Step unless_taken_away(Step step, std::string_view point) {
  return fault_point_skips(point) ? Step::kAnnounce : step;
}

Step step_for(const semver::Version& stored, const semver::Version& running) {
  const std::strong_ordering order = stored <=> running;
  if (order == std::strong_ordering::equal) {
    return unless_taken_away(Step::kNothing, "up-to-date-return");
  }
  if (order == std::strong_ordering::greater) {
    // A downgrade is not news to announce; recording it makes the next upgrade count from the
    // version actually installed.
    return unless_taken_away(Step::kRecordDowngrade, "downgrade-record");
  }
  return Step::kAnnounce;
}

// The common idle case, equal versions and no notice left half-done, writes nothing and so needs
// no lock.
bool up_to_date_without_lock(const std::filesystem::path& home, const sentinel::Reading& seen,
                             const semver::Version& running) {
  return seen.state == sentinel::State::kValid && *seen.version == running &&
         !notice_intent::may_be_pending(home) && step_for(*seen.version, running) == Step::kNothing;
}

// Everything that may write, under the home lock, which this function holds from its first
// statement to its last. `summary` was read before the lock from the version `summarized_from`.
Outcome act_under_lock(const Comparison& run, const semver::Version& summarized_from,
                       const changelog::Summary& summary) {
  StatusOr<HomeLock> lock = HomeLock::acquire(run.home, run.budget.remaining());
  if (!lock) {
    run.diag(lock.error().message());
    return Outcome::kLockFailed;
  }
  const auto stale_before = lock->acquired_at();
  // What killed writers left is cleared once here, where a leftover that will not go can be
  // reported; it never stops the notice.
  sentinel::clear_stale_temporaries(run.home, stale_before, run.diag);
  notice_intent::clear_stale_temporaries(run.home, stale_before, run.diag);
  // A notice an earlier run left half-done is settled first: it decides what the sentinel says.
  if (version_notice::settle_pending(run.home, stale_before, run.budget, run.diag) ==
      version_notice::Settled::kUndecided) {
    return Outcome::kNoticeUnsettled;
  }
  // Another hook may have acted between the first read and the lock.
  sentinel::Reading seen = sentinel::read(run.home);
  fault_point("sentinel-read", seen);
  if (!seen.problem.empty()) {
    run.diag(seen.problem);
  }
  if (seen.state == sentinel::State::kUnreadable) {
    return Outcome::kSentinelUnreadable;  // the notice waits until it can be read
  }
  if (seen.state != sentinel::State::kValid) {
    const Outcome outcome = record_running_version(
        run.home, run.running, stale_before, Outcome::kSentinelInitialised, run.budget, run.diag);
    fault_point("first-version-recorded");
    return outcome;
  }
  switch (step_for(*seen.version, run.running)) {
    case Step::kNothing:
      return Outcome::kUpToDate;
    case Step::kRecordDowngrade:
      return record_running_version(run.home, run.running, stale_before,
                                    Outcome::kDowngradeRecorded, run.budget, run.diag);
    case Step::kAnnounce:
      break;
  }
  const changelog::Summary upgrade =
      *seen.version == summarized_from ? summary : summarize(run, *seen.version);
  return announce_upgrade(run.home, run.self, upgrade, *seen.version, run.running, stale_before,
                          run.budget, run.diag);
}

Outcome compare_and_act(const Config& config, const std::filesystem::path& home,
                        const perch::Perch& self, const semver::Version& running,
                        const sentinel::Reading& seen, const WaitBudget& budget,
                        const DiagnosticSink& diag) {
  // Read before the lock, so that nothing slow happens while other hooks wait for it. Only the
  // entries of this upgrade are kept; should another hook move the sentinel meanwhile, the upgrade
  // found under the lock is read afresh.
  const Comparison run{config, home, self, running, budget, diag};
  const semver::Version& summarized_from =
      seen.state == sentinel::State::kValid ? *seen.version : running;
  return act_under_lock(run, summarized_from, summarize(run, summarized_from));
}

// The session's perch, when its payload names one that has a record carrying it.
std::optional<perch::Perch> resolve_self(const std::filesystem::path& home,
                                         const hook_payload::Payload& payload,
                                         const DiagnosticSink& diag) {
  std::optional<perch::Perch> self;
  if (payload.session_id) {
    self = perch::resolve_by_session(home, *payload.session_id, diag);
  }
  fault_point("self-perch-resolved", self);
  return self;
}

// The echo-commune round of an idle moment that found the versions equal. The session's perch is
// looked up only when some perch has a companion at all: with none, no round can run, and the
// records of every perch are never read.
bool round_after_equal_versions(const std::filesystem::path& home,
                                const hook_payload::Payload& payload, const DiagnosticSink& diag) {
  if (!echo_commune::may_run_anywhere(home)) {
    return false;
  }
  const std::optional<perch::Perch> self = resolve_self(home, payload, diag);
  return self &&
         echo_commune::run_if_live(home, *self, diag) == echo_commune::RoundOutcome::kMarked;
}

}  // namespace

RunSummary run(const Config& config, const DiagnosticSink& diag) {
  // Inside an echo-commune round the hook must not consume the upgrade notice.
  if (config.in_echo_commune && !fault_point_skips("echo-commune-guard")) {
    return RunSummary{Outcome::kInEchoCommune, false};
  }
  hook_payload::Parsed parsed = hook_payload::read_from(config.payload_fd);
  if (!parsed.problem.empty()) {
    diag(parsed.problem + "; treated as a payload without session");
  }
  fault_point("payload-read", std::as_const(parsed.payload));
  if (parsed.payload.stop_hook_active && !fault_point_skips("stop-hook-guard")) {
    return RunSummary{Outcome::kStopHookActive, false};
  }
  if (!config.home) {
    diag("neither XAV_HOME nor HOME is set");
    return RunSummary{Outcome::kNoHome, false};
  }
  const std::filesystem::path& home = *config.home;
  // Equal versions, what the host pays at every idle moment, leave everything untouched whichever
  // perch is the session's: decided from the sentinel alone, before any perch record is read.
  const std::optional<semver::Version> running = semver::parse(config.running_version);
  std::optional<sentinel::Reading> seen;
  if (running) {
    seen = sentinel::read(home);
    if (up_to_date_without_lock(home, *seen, *running)) {
      return RunSummary{Outcome::kUpToDate, round_after_equal_versions(home, parsed.payload, diag)};
    }
  }
  const std::optional<perch::Perch> self = resolve_self(home, parsed.payload, diag);
  if (!self) {
    // Without the session's own perch there is nowhere to deliver a notice; keep it for later.
    return RunSummary{Outcome::kNoPerch, false};
  }
  Outcome outcome = Outcome::kBadRunningVersion;
  if (running) {
    outcome =
        compare_and_act(config, home, *self, *running, *seen, WaitBudget(config.wait_budget), diag);
  } else {
    diag(fmt::format("running version {:?} is not a valid semver version; sentinel left alone",
                     config.running_version));
  }
  if (outcome == Outcome::kEmitted) {
    fault_point("notice-emitted", std::as_const(*self));
    return RunSummary{outcome, false};  // the notice is this idle moment's business
  }
  const bool ran =
      echo_commune::run_if_live(home, *self, diag) == echo_commune::RoundOutcome::kMarked;
  return RunSummary{outcome, ran};
}

}  // namespace tovin::hook_idle
