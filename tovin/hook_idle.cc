#include "tovin/hook_idle.h"

#include <fmt/core.h>

#include <utility>

#include "tovin/atomic_file.h"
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

Outcome record_running_version(const std::filesystem::path& home, const semver::Version& running,
                               std::chrono::system_clock::time_point stale_before,
                               Outcome on_success, const DiagnosticSink& diag) {
  if (Status written = sentinel::write(home, running, stale_before); !written) {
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

Outcome compare_and_act(const Config& config, const std::filesystem::path& home,
                        const perch::Perch& self, const WaitBudget& budget,
                        const DiagnosticSink& diag) {
  std::optional<semver::Version> running = semver::parse(config.running_version);
  if (!running) {
    diag(fmt::format("running version {:?} is not a valid semver version; sentinel left alone",
                     config.running_version));
    return Outcome::kBadRunningVersion;
  }

  // The common idle case, equal versions and no notice left half-done, writes nothing and so
  // needs no lock.
  sentinel::Reading seen = sentinel::read(home);
  if (seen.state == sentinel::State::kValid && *seen.version == *running &&
      !notice_intent::may_be_pending(home) && !fault_point_skips("up-to-date-return")) {
    return Outcome::kUpToDate;
  }

  // Read before the lock, so that nothing slow happens while other hooks wait for it. Only the
  // entries of this upgrade are kept; should another hook move the sentinel meanwhile, the upgrade
  // found under the lock is read afresh.
  const semver::Version summarized_from =
      seen.state == sentinel::State::kValid ? *seen.version : *running;
  const auto summarize = [&config, &running, &diag](const semver::Version& from) {
    return config.plugin_root ? changelog::summarize_file(*config.plugin_root / "CHANGELOG.md",
                                                          from, *running, diag)
                              : changelog::Summarizer(from, *running).summary();
  };
  const changelog::Summary summary = summarize(summarized_from);

  StatusOr<HomeLock> lock = HomeLock::acquire(home, budget.remaining());
  if (!lock) {
    diag(lock.status().message());
    return Outcome::kLockFailed;
  }
  const auto stale_before = lock->acquired_at();
  // What killed writers left is cleared once here, where a leftover that will not go can be
  // reported; it never stops the notice.
  for (const std::filesystem::path& written :
       {sentinel::path_in(home), notice_intent::path_in(home)}) {
    remove_stale_temporaries(written, stale_before, diag);
  }
  // A notice an earlier run left half-done is settled first: it decides what the sentinel says.
  if (version_notice::settle_pending(home, stale_before, budget, diag) ==
      version_notice::Settled::kUndecided) {
    return Outcome::kNoticeUnsettled;
  }
  // Another hook may have acted between the first read and the lock.
  seen = sentinel::read(home);
  fault_point("sentinel-read", seen);
  if (!seen.problem.empty()) {
    diag(seen.problem);
  }
  if (seen.state == sentinel::State::kUnreadable) {
    return Outcome::kSentinelUnreadable;  // the notice waits until it can be read
  }
  if (seen.state != sentinel::State::kValid) {
    const Outcome outcome =
        record_running_version(home, *running, stale_before, Outcome::kSentinelInitialised, diag);
    fault_point("first-version-recorded");
    return outcome;
  }
  const std::strong_ordering order = *seen.version <=> *running;
  if (order == std::strong_ordering::equal && !fault_point_skips("up-to-date-return")) {
    return Outcome::kUpToDate;
  }
  if (order == std::strong_ordering::greater && !fault_point_skips("downgrade-record")) {
    // A downgrade is not news to announce; recording it makes the next upgrade count from the
    // version actually installed.
    return record_running_version(home, *running, stale_before, Outcome::kDowngradeRecorded, diag);
  }
  const changelog::Summary upgrade =
      *seen.version == summarized_from ? summary : summarize(*seen.version);
  return announce_upgrade(home, self, upgrade, *seen.version, *running, stale_before, budget, diag);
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
  std::optional<perch::Perch> self;
  if (parsed.payload.session_id) {
    self = perch::resolve_by_session(home, *parsed.payload.session_id, diag);
  }
  fault_point("self-perch-resolved", self);
  if (!self) {
    // Without the session's own perch there is nowhere to deliver a notice; keep it for later.
    return RunSummary{Outcome::kNoPerch, false};
  }

  const WaitBudget budget(config.wait_budget);
  const Outcome outcome = compare_and_act(config, home, *self, budget, diag);
  if (outcome == Outcome::kEmitted) {
    fault_point("notice-emitted", std::as_const(*self));
    return RunSummary{outcome, false};  // the notice is this idle moment's business
  }
  const bool ran =
      echo_commune::run_if_live(home, *self, diag) == echo_commune::RoundOutcome::kMarked;
  return RunSummary{outcome, ran};
}

}  // namespace tovin::hook_idle
