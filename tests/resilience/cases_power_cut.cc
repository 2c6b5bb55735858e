// A power cut at each point of one run: the run's file updates are traced with their durability
// barriers, every state a file system keeping only what was made durable may come back with is
// laid in a fresh sandbox, and two undisturbed idle moments later the notice is there exactly once.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "harness/harness.h"
#include "testkit/spool_probe.h"
#include "testkit/temp_dir.h"
#include "tests/case_frame.h"
#include "tests/cases.h"
#include "tests/resilience/crash_state.h"
#include "tests/resilience/file_update_trace.h"
#include "tests/resilience/resilience_cases.h"
#include "tests/resilience/resilience_run.h"
#include "tests/resilience/upgrade_scenes.h"
#include "tests/scene.h"
#include "tests/support/sentinel.h"

namespace resilience {
namespace {

namespace fs = std::filesystem;

struct TracedRun {
  FileTree start;
  std::vector<FileUpdate> updates;
  std::size_t stride = 1;
  // What the sentinel held before the run and after it: a power cut may leave either, nothing
  // else (a sentinel emptied or torn reads as a first install, and any notice due is never given).
  std::optional<std::string> version_before;
  std::optional<std::string> version_after;
};

// The run of `command` in `frame`, undisturbed, and the sandbox it started from. Called with the
// frame alive, which holds the lock on the environment.
TracedRun trace_run(const cases::CaseFrame& frame, const support::Command& command) {
  const testkit::TempDir trace_dir = testkit::temp_dir_for_case("tovin_resilience-trace-");
  TracedRun traced{FileTree::read_from(frame.home()),
                   {},
                   sweep_stride(),
                   sentinel_version(frame.home()),
                   std::nullopt};
  FileTree tree = traced.start;
  traced.updates = trace_file_updates(command, frame.home(), tree, trace_dir.path() / "trace");
  traced.version_after = sentinel_version(frame.home());
  return traced;
}

// The frame's sandbox replaced by `tree`.
void lay(const cases::CaseFrame& frame, const FileTree& tree) {
  for (const fs::directory_entry& entry : fs::directory_iterator(frame.home())) {
    fs::remove_all(entry.path());
  }
  tree.write_to(frame.home());
}

using StateCheck = std::function<void(const cases::CaseFrame& frame, const std::string& what)>;

// Lays each crash state of `traced` (one in `stride` of them where runs are slow) in a fresh
// frame of `scene` and hands it to `check`.
void sweep(std::string_view name, const cases::Scene& scene, const TracedRun& traced,
           std::size_t ordinal, const StateCheck& check) {
  const auto began = std::chrono::steady_clock::now();
  const std::vector<CrashState> states = crash_states(traced.start, traced.updates);
  // The offset stays below the count of states, so a sampled sweep of a few states lays one.
  const Sample sample{traced.stride,
                      ordinal % std::max<std::size_t>(1, std::min(traced.stride, states.size()))};
  const std::size_t total = traced.updates.size();
  std::size_t checked = 0;
  for (std::size_t n = 0; n < states.size(); ++n) {
    if (!sample.takes(n)) {
      continue;
    }
    ++checked;
    const CrashState& state = states[n];
    const cases::CaseFrame frame{scene};
    lay(frame, state.tree);
    const std::string what = fmt::format(
        "power-cut sweep, scene \"{}\": power lost after update {} of {} ({}); lost: {}", name,
        state.point, total, state.point == 0 ? "before any" : traced.updates[state.point - 1].what,
        describe_losses(state, traced.updates));
    const std::optional<std::string> left = sentinel_version(frame.home());
    HARNESS_CHECK_MSG(left == traced.version_before || left == traced.version_after,
                      "{}: the sentinel holds neither the version before the run nor the one "
                      "after it: {}",
                      what, support::read_sentinel(frame.home()).value_or("(none)"));
    check(frame, what);
  }
  const std::size_t barriers = static_cast<std::size_t>(
      std::count_if(traced.updates.begin(), traced.updates.end(),
                    [](const FileUpdate& update) { return update.is_barrier(); }));
  std::cout << fmt::format(
      "scene \"{}\": {} updates traced ({} of them durability barriers), {} distinct crash states, "
      "{} of them checked{}, in {:.1f} s\n",
      name, total, barriers, states.size(), checked,
      sample.stride == 1 ? "" : fmt::format(" (one in {})", sample.stride),
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
}

// An emission run cut at each point: the notice is given exactly once all the same.
void power_cut_sweep(const UpgradeScene& scene, std::size_t ordinal) {
  const TracedRun traced = [&scene] {
    const cases::CaseFrame frame{scene.scene};
    prepare(frame, scene);
    TracedRun run = trace_run(frame, hook_idle(frame));
    HARNESS_CHECK_EQ(testkit::version_change_count(frame.home(), cases::kSelfPerch), 1,
                     "scene \"{}\": the undisturbed traced run must give the notice", scene.name);
    return run;
  }();
  sweep(scene.name, scene.scene, traced, ordinal,
        [&scene](const cases::CaseFrame& state, const std::string& what) {
          check_settled(state, scene, nullptr, what);
        });
}

// A version-remind run cut at each point: afterwards the reminded upgrade is announced once when
// the sentinel came back holding the reminded version, and nothing is announced otherwise.
void power_cut_sweep_of_version_remind(std::size_t ordinal) {
  constexpr std::string_view kRemindTo = "1.10.9";
  const cases::Scene scene{.sentinel = cases::stored_version(cases::kRunningVersion)};
  const TracedRun traced = [&scene, kRemindTo] {
    const cases::CaseFrame frame{scene};
    TracedRun run = trace_run(frame, support::version_remind_command(frame.home(), kRemindTo));
    HARNESS_CHECK_MSG(sentinel_version(frame.home()) == kRemindTo,
                      "the undisturbed traced version-remind {} must record it", kRemindTo);
    return run;
  }();
  sweep("version-remind", scene, traced, ordinal,
        [kRemindTo](const cases::CaseFrame& state, const std::string& what) {
          const std::int64_t expected = sentinel_version(state.home()) == kRemindTo ? 1 : 0;
          for (int moment = 1; moment <= 2; ++moment) {
            idle_moment(state, support::kSessionPayload,
                        fmt::format("{}, idle moment {}", what, moment));
          }
          const std::int64_t rows = testkit::version_change_count(state.home(), cases::kSelfPerch);
          HARNESS_CHECK_MSG(rows == expected,
                            "{}, then two idle moments: {} version-change rows, expected {} (the "
                            "sentinel came back {} the reminded version)",
                            what, rows, expected, expected == 1 ? "holding" : "without");
          HARNESS_CHECK_MSG(sentinel_holds_running_version(state.home()),
                            "{}, then two idle moments: the sentinel does not hold {} in full: {}",
                            what, cases::kRunningVersion,
                            support::read_sentinel(state.home()).value_or("(unreadable)"));
        });
}

}  // namespace

HARNESS_CASE(power_cut_single_step) {
  power_cut_sweep(kSingleStep, 0);
}
HARNESS_CASE(power_cut_multi_step) {
  power_cut_sweep(kMultiStep, 1);
}
HARNESS_CASE(power_cut_after_version_remind) {
  power_cut_sweep(kAfterRemind, 2);
}
HARNESS_CASE(power_cut_live_perch_beside) {
  power_cut_sweep(kLivePerchBeside, 3);
}
HARNESS_CASE(power_cut_spool_in_wal_mode) {
  power_cut_sweep(kWalSpool, 4);
}
HARNESS_CASE(power_cut_version_remind) {
  power_cut_sweep_of_version_remind(5);
}

}  // namespace resilience
