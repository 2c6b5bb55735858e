#include "tovin/version_remind.h"

#include <fmt/core.h>

#include "tovin/fault_point.h"
#include "tovin/home_lock.h"
#include "tovin/notice_intent.h"
#include "tovin/semver.h"
#include "tovin/sentinel.h"
#include "tovin/wait_budget.h"

namespace tovin::version_remind {
namespace {

// A fault point may take the write away (it then counts as done).
// A sentinel another process holds open (Windows refuses the replace then) is retried for
// `retry_for`.
Status record_version(const std::filesystem::path& home, const semver::Version& version,
                      std::chrono::system_clock::time_point stale_before,
                      std::chrono::milliseconds retry_for) {
  if (fault_point_skips("remind-sentinel-write", version)) {
    return Status::ok();
  }
  return sentinel::write(home, version, stale_before, retry_for);
}

}  // namespace

std::string refusal(std::string_view version) {
  return fmt::format(
      "{:?} is not a valid semver version (expected MAJOR.MINOR.PATCH, optionally with "
      "-PRERELEASE and +BUILD, e.g. 1.10.9)",
      version);
}

int run(const std::optional<std::filesystem::path>& home, std::string_view version,
        const DiagnosticSink& diag, std::chrono::milliseconds lock_timeout) {
  std::optional<semver::Version> parsed = semver::parse(version);
  if (!parsed) {
    diag(refusal(version));
    return kExitFailure;
  }
  if (!home) {
    diag("neither XAV_HOME nor HOME is set");
    return kExitFailure;
  }
  // Same lock as hook-idle, so a reminder never lands between its read and its rewrite. The
  // lock and the replace share one allowance of waiting.
  const WaitBudget budget(lock_timeout);
  StatusOr<HomeLock> lock = HomeLock::acquire(*home, budget.remaining());
  if (!lock) {
    diag(lock.error().message());
    return kExitFailure;
  }
  const auto stale_before = lock->acquired_at();
  if (Status written = record_version(*home, *parsed, stale_before, budget.remaining()); !written) {
    diag(fmt::format("cannot record version {}: {}", parsed->text, written.message()));
    return kExitFailure;
  }
  // A notice left half-done must not move the sentinel on from what was just asked for. The
  // sentinel comes first: killed in between, the intent can only move it from its own `from`.
  if (Status discarded = notice_intent::discard(*home); !discarded) {
    diag(discarded.message());
  }
  return kExitOk;
}

}  // namespace tovin::version_remind
