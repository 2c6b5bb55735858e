/*
 * Defines the upgrade situations that sweeps disturb, brings a frame to the point just before the
 * emission, and judges what a disturbed run left behind. A sweep calls prepare before its run and
 * check_settled after it; both read the same UpgradeScene, so what was laid decides what is
 * checked. State passes between them only through files under the frame's home: the spool, the
 * sentinel and the perches. The sampling helpers stand apart and decide how many points of a sweep
 * are run.
 */
#include "tests/resilience/upgrade_scenes.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include <vector>

#include "harness/check.h"
#include "testkit/spool_probe.h"
#include "testkit/sqlite_handle.h"
#include "testkit/text.h"
#include "tests/cases.h"
#include "tests/resilience/resilience_run.h"
#include "tests/support/env_guard.h"
#include "tests/support/perch_fixture.h"
#include "tests/support/sentinel.h"
#include "tests/support/tovin_command.h"

namespace resilience {
namespace {

using cases::Scene;
using cases::stored_version;

// A program built with AddressSanitizer is handed the sanitized `tovin` of its own build, whose
// every start costs about ten times a plain one's; there a sweep takes one point in this many, so
// the sanitized sweeps stay within minutes. The plain build sweeps every point.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kDefaultStride = 8;
#else
// With a stride of 1 every ordinal leaves remainder 0, so Sample takes them all whatever its
// offset.
constexpr std::size_t kDefaultStride = 1;
#endif
// Sets the stride for any build; 1 sweeps every point.
constexpr const char* kStrideVariable = "VERSION_CHANGELOG_SWEEP_STRIDE";

// An empty spool switched to write-ahead logging, as a reader of the spool may leave it (the mode
// is kept in the file).
void lay_wal_spool(const cases::CaseFrame& frame) {
  const std::filesystem::path spool =
      support::perch_dir(frame.home(), cases::kSelfPerch) / "spool.db";
  sqlite3* raw = nullptr;
  // SQLite usually hands back a handle even when opening fails, so the result is kept and the
  // handle goes to its owner before anything is checked.
  const int opened =
      sqlite3_open_v2(spool.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  const testkit::Database db(raw);
  HARNESS_CHECK_MSG(opened == SQLITE_OK && sqlite3_exec(raw, "PRAGMA journal_mode = WAL", nullptr,
                                                        nullptr, nullptr) == SQLITE_OK,
                    "cannot lay a spool in WAL mode at {}: {}", spool.string(),
                    raw != nullptr ? sqlite3_errmsg(raw) : "out of memory");
}

}  // namespace

const UpgradeScene kSingleStep{"single step", Scene{.sentinel = stored_version("1.10.9")},
                               std::nullopt, false, 0};
// Starts from 1.10.5 instead of 1.10.9, so one emission has to cover several versions up to the
// running 1.10.10.
const UpgradeScene kMultiStep{"multi step", Scene{.sentinel = stored_version("1.10.5")},
                              std::nullopt, false, 1};
// The sentinel starts at the running version, which leaves nothing to announce; version-remind
// then moves it back to 1.10.9, so the emission finds an upgrade again.
const UpgradeScene kAfterRemind{"right after version-remind",
                                Scene{.sentinel = stored_version("1.10.10")}, "1.10.9", false, 2};
const UpgradeScene kLivePerchBeside{"live echo-commune perch beside",
                                    Scene{.sentinel = stored_version("1.10.9")}, std::nullopt, true,
                                    3};
const UpgradeScene kWalSpool{
    "spool in WAL mode", Scene{.sentinel = stored_version("1.10.9")}, std::nullopt, false, 0, true};

// Adds only what goes beyond `scene.scene`, which is not laid here. The remind step comes last, so
// version-remind already meets the live perch and the WAL spool where a scene asks for them.
void prepare(const cases::CaseFrame& frame, const UpgradeScene& scene) {
  if (scene.live_perch_beside) {
    support::make_live_perch(frame.home(), kLivePerch);
  }
  if (scene.wal_spool) {
    lay_wal_spool(frame);
  }
  if (scene.remind_to.has_value()) {
    support::Command remind = support::version_remind_command(frame.home(), *scene.remind_to);
    remind.deadline(kRunLimit);
    const support::Output output = frame.run(remind, support::kVersionRemindLabel);
    HARNESS_CHECK_MSG(output.status.success(), "scene \"{}\": version-remind {} failed: {}",
                      scene.name, *scene.remind_to, output.stderr_bytes);
  }
}

void check_settled(const cases::CaseFrame& frame, const UpgradeScene& scene,
                   const std::set<std::string>* clean_files, const std::string& what) {
  // Both idle moments come before any count, so a second notice that either of them adds shows up
  // as a surplus row.
  for (int moment = 1; moment <= 2; ++moment) {
    idle_moment(frame, support::kSessionPayload, fmt::format("{}, idle moment {}", what, moment));
  }
  // Exactly one is required: 0 means the disturbance lost the notice, 2 that a later run gave it
  // again.
  const std::int64_t rows = testkit::version_change_count(frame.home(), cases::kSelfPerch);
  HARNESS_CHECK_MSG(rows == 1,
                    "{}, then two idle moments: the spool of {} holds {} version-change rows, "
                    "expected exactly 1",
                    what, cases::kSelfPerch, rows);
  HARNESS_CHECK_MSG(sentinel_holds_running_version(frame.home()),
                    "{}, then two idle moments: the sentinel does not hold {} in full: {}", what,
                    cases::kRunningVersion,
                    support::read_sentinel(frame.home()).value_or("(unreadable)"));
  if (scene.live_perch_beside) {
    const std::int64_t beside = testkit::version_change_count(frame.home(), kLivePerch);
    HARNESS_CHECK_MSG(beside == 0, "{}: the live perch beside got {} version-change rows", what,
                      beside);
  }
  // A null set skips the leftover check, for callers with no clean run to compare with.
  if (clean_files == nullptr) {
    return;
  }
  // Compares one way only: files absent from the clean set are reported, but a clean file that is
  // missing here is not.
  std::vector<std::string> extra;
  for (const std::string& file : files_under(frame.home())) {
    if (!clean_files->contains(file)) {
      extra.push_back(file);
    }
  }
  HARNESS_CHECK_MSG(extra.empty(), "{}, then two idle moments: left what a clean run does not: {}",
                    what, fmt::join(extra, ", "));
}

// Ends in a space so that a count can follow directly: a stride of 8 gives "one in 8 of ", and a
// full sweep adds nothing.
std::string Sample::share() const {
  return stride == 1 ? "" : fmt::format("one in {} of ", stride);
}

std::size_t sweep_stride() {
  const std::optional<std::string> text = support::get_env(kStrideVariable);
  if (!text.has_value() || text->empty()) {
    return kDefaultStride;
  }
  // Zero is refused along with text that is no whole number, because Sample::takes divides by the
  // stride. An unset or empty variable has already returned the default.
  const std::optional<std::size_t> stride = testkit::whole_number<std::size_t>(*text);
  HARNESS_CHECK_MSG(stride.has_value() && *stride > 0,
                    "{} must be a whole number from 1 up (1 sweeps every point); it is {:?}",
                    kStrideVariable, *text);
  return *stride;
}

}  // namespace resilience
