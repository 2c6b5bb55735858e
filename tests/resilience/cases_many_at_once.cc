// Many hook-idle runs released at one instant after one upgrade, alone and around a version-remind
// to an older version: exactly one row per announced upgrade, and the sentinel whole.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "testkit/spool_probe.h"
#include "tests/case_frame.h"
#include "tests/cases.h"
#include "tests/resilience/resilience_cases.h"
#include "tests/resilience/resilience_run.h"
#include "tests/resilience/starting_gate.h"
#include "tests/scene.h"
#include "tests/support/sentinel.h"

namespace resilience {
namespace {

constexpr int kCrowd = 64;
constexpr int kRounds = 3;
// Started together on a busy machine with few cores, each run may wait for all the others; a crowd
// is still only a hang guard, as for one run.
constexpr std::chrono::milliseconds kCrowdLimit = kRunLimit;

// Starts `count` hook-idle runs, the version-remind `remind_to` after half of them when given,
// holds them all at a starting gate and lets them go at one instant, then waits for all, reading
// every run's output while they all run; every one must exit 0 with nothing on stdout.
void crowd(const cases::CaseFrame& frame, int count, std::optional<std::string_view> remind_to,
           std::string_view what) {
  // Every run is drained at once, each on a thread of its own that starts reading before the gate
  // opens: a run read only after others would stall on its own full pipe, and a build that prints
  // a lot before its work would be put in line by the reader rather than by its lock.
  std::vector<testkit::RunningChild> running;
  std::vector<std::optional<testkit::Result<testkit::Output>>> outputs;
  // Joined only once the gate is gone: should opening it fail, the held runs are let go and end.
  std::vector<std::jthread> waiters;
  StartingGate gate;
  const auto start = [&running, &gate, what](support::Command command) {
    command.deadline(kCrowdLimit);
    testkit::Result<testkit::RunningChild> started = gate.held(command).start();
    HARNESS_CHECK_MSG(started.ok(), "{}: cannot start a run: {}", what,
                      started.ok() ? std::string() : harness::debug_form(started.error()));
    running.push_back(std::move(started.value()));
  };
  for (int i = 0; i < count; ++i) {
    if (remind_to.has_value() && i == count / 2) {
      start(support::version_remind_command(frame.home(), *remind_to));
    }
    start(hook_idle(frame));
  }
  outputs.resize(running.size());
  waiters.reserve(running.size());
  for (std::size_t i = 0; i < running.size(); ++i) {
    waiters.emplace_back([&child = running[i], &out = outputs[i]] { out.emplace(child.wait()); });
  }
  gate.open_when_arrived(static_cast<int>(running.size()), kCrowdLimit);
  for (std::jthread& waiter : waiters) {
    waiter.join();
  }
  for (const std::optional<testkit::Result<testkit::Output>>& waited : outputs) {
    HARNESS_CHECK_MSG(waited.has_value() && waited->ok(), "{}: cannot wait for a run", what);
    const testkit::Output& output = waited->value();
    HARNESS_CHECK_MSG(!output.timed_out, "{}: a run was still going after {} s", what,
                      std::chrono::duration_cast<std::chrono::seconds>(kCrowdLimit).count());
    HARNESS_CHECK_MSG(output.status.success(), "{}: a run exited {}; stderr: {}", what,
                      harness::debug_form(output.status), output.stderr_bytes);
    HARNESS_CHECK_MSG(stdout_text(output).empty(), "{}: a run printed on stdout: {}", what,
                      stdout_text(output));
  }
}

void check_rows(const cases::CaseFrame& frame, std::int64_t expected, std::string_view what) {
  const std::int64_t rows = testkit::version_change_count(frame.home(), cases::kSelfPerch);
  HARNESS_CHECK_MSG(rows == expected, "{}: {} version-change rows, expected {}", what, rows,
                    expected);
  HARNESS_CHECK_MSG(sentinel_holds_running_version(frame.home()),
                    "{}: the sentinel does not hold {} in full: {}", what, cases::kRunningVersion,
                    support::read_sentinel(frame.home()).value_or("(unreadable)"));
}

}  // namespace

HARNESS_CASE(many_runs_at_once_give_one_notice_per_upgrade) {
  const cases::CaseFrame frame{cases::Scene{.sentinel = cases::stored_version("1.10.9")}};
  // Even released together, the first run can be done before the last has loaded, so the crowd
  // meets afresh several times; a version-remind run alone sets up each new upgrade.
  std::int64_t upgrades = 0;
  for (int round = 1; round <= kRounds; ++round) {
    if (round > 1) {
      support::Command remind = support::version_remind_command(frame.home(), "1.10.9");
      remind.deadline(kRunLimit);
      const support::Output reminded = frame.run(remind, support::kVersionRemindLabel);
      HARNESS_CHECK_MSG(reminded.status.success(), "version-remind 1.10.9 before round {}: {}",
                        round, reminded.stderr_bytes);
    }
    const std::string alone =
        fmt::format("{} runs at once after one upgrade (round {} of {})", kCrowd, round, kRounds);
    crowd(frame, kCrowd, std::nullopt, alone);
    check_rows(frame, ++upgrades, alone);
  }

  // The remind moves the sentinel back once, so exactly one more upgrade is announced: by a run
  // of the crowd, or else by the idle moment after it.
  const std::string mixed =
      fmt::format("{} runs at once with version-remind 1.10.9 among them", kCrowd);
  crowd(frame, kCrowd, "1.10.9", mixed);
  idle_moment(frame, support::kSessionPayload, mixed + ", then one idle moment");
  check_rows(frame, ++upgrades, mixed + ", then one idle moment");
}

}  // namespace resilience
