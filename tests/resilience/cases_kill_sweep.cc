// A kill, then a failing call, at each system call of one emission run: whatever the moment, two
// undisturbed idle moments later the notice is there exactly once and the sentinel is whole.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.h"
#include "testkit/spool_probe.h"
#include "testkit/temp_dir.h"
#include "testkit/text.h"
#include "tests/case_frame.h"
#include "tests/cases.h"
#include "tests/resilience/resilience_cases.h"
#include "tests/resilience/resilience_run.h"
#include "tests/resilience/syscall_trace.h"
#include "tests/resilience/upgrade_scenes.h"
#include "tests/scene.h"
#include "tests/support/env_guard.h"
#include "tests/support/perch_fixture.h"
#include "tests/support/sentinel.h"

namespace resilience {
namespace {

// What a clean emission leaves, and the calls it makes.
struct Reference {
  std::vector<TracedCall> calls;
  // The calls a disturbance can tell apart from none or from a finished run: before the first
  // call that touches the sandbox or the payload, the program (its loader, a sanitizer's start-up)
  // has looked at nothing of the contract, so a kill there is no run at all; after the last, the
  // run's work is done. A sanitized build spends thousands of calls outside this span.
  CallSpan span;
  std::size_t stride = 1;
  std::set<std::string> files;
  std::string home;  // as the trace names it
};

Reference reference_run(const UpgradeScene& scene) {
  const cases::CaseFrame frame{scene.scene};
  prepare(frame, scene);
  const testkit::TempDir trace_dir = testkit::temp_dir_for_case("tovin_resilience-trace-");
  Reference reference;
  reference.home = frame.home().string();
  reference.calls = trace_calls(hook_idle(frame), trace_dir.path() / "trace");
  const std::optional<CallSpan> span = touching_span(reference.calls, {reference.home});
  HARNESS_CHECK_MSG(span.has_value(),
                    "scene \"{}\": none of the {} traced calls touches the sandbox or the payload",
                    scene.name, reference.calls.size());
  reference.span = *span;
  reference.stride = sweep_stride();
  HARNESS_CHECK_EQ(testkit::version_change_count(frame.home(), cases::kSelfPerch), 1,
                   "scene \"{}\": the undisturbed traced run must give the notice", scene.name);
  for (int moment = 1; moment <= 2; ++moment) {
    idle_moment(frame, support::kSessionPayload, "a clean idle moment");
  }
  reference.files = files_under(frame.home());
  return reference;
}

// SIGKILL at each system call N of the emission run that can matter, then two idle moments.
void kill_sweep(const UpgradeScene& scene) {
  const Reference reference = reference_run(scene);
  const Sample sample{reference.stride, scene.ordinal};
  const std::size_t total = reference.calls.size();
  std::size_t swept = 0;
  for (std::size_t n = reference.span.first; n <= reference.span.last; ++n) {
    if (!sample.takes(n - reference.span.first)) {
      continue;
    }
    ++swept;
    const TracedCall& call = reference.calls[n - 1];
    const cases::CaseFrame frame{scene.scene};
    prepare(frame, scene);
    run_bounded(frame, killed_at(hook_idle(frame), call),
                fmt::format("scene \"{}\", SIGKILL at system call {}", scene.name, n));
    check_settled(frame, scene, &reference.files,
                  fmt::format("kill sweep, scene \"{}\": SIGKILL at system call N = {} of {} ({})",
                              scene.name, n, total, call.line));
  }
  std::cout << fmt::format("scene \"{}\": {} kill points swept ({}calls {} to {} of {})\n",
                           scene.name, swept, sample.share(), reference.span.first,
                           reference.span.last, total);
}

// Each call N of the emission run that touches the sandbox or the payload fails in turn: the run
// still exits 0 with nothing on stdout, and two idle moments later the notice is there once.
void failing_sweep(const UpgradeScene& scene) {
  const Reference reference = reference_run(scene);
  // Other points than the kill sweep of the same scene takes, where the stride leaves room.
  const Sample sample{reference.stride, scene.ordinal + 4};
  const std::size_t total = reference.calls.size();
  std::size_t may_fail = 0;
  std::size_t failed = 0;
  for (std::size_t n = reference.span.first; n <= reference.span.last; ++n) {
    const TracedCall& call = reference.calls[n - 1];
    const std::optional<std::string_view> error = injected_error(call);
    if (!error.has_value() || !touches(call, {reference.home}) || !sample.takes(may_fail++)) {
      continue;
    }
    ++failed;
    const cases::CaseFrame frame{scene.scene};
    prepare(frame, scene);
    const std::string what =
        fmt::format("failing sweep, scene \"{}\": system call N = {} of {} failed with {} ({})",
                    scene.name, n, total, *error, call.line);
    const support::Output output =
        run_bounded(frame, failed_at(hook_idle(frame), call, *error), what);
    HARNESS_CHECK_MSG(output.status.success(), "{}: exit {}; stderr: {}", what,
                      harness::debug_form(output.status), output.stderr_bytes);
    HARNESS_CHECK_MSG(stdout_text(output).empty(), "{}: printed on stdout: {}", what,
                      stdout_text(output));
    check_settled(frame, scene, &reference.files, what);
  }
  std::cout << fmt::format(
      "scene \"{}\": {} of {} system calls failed in turn ({}the {} that touch the sandbox or the "
      "payload and can fail)\n",
      scene.name, failed, total, sample.share(), may_fail);
}

}  // namespace

HARNESS_CASE(kill_sweep_single_step) {
  kill_sweep(kSingleStep);
}
HARNESS_CASE(kill_sweep_multi_step) {
  kill_sweep(kMultiStep);
}
HARNESS_CASE(kill_sweep_after_version_remind) {
  kill_sweep(kAfterRemind);
}
HARNESS_CASE(kill_sweep_live_perch_beside) {
  kill_sweep(kLivePerchBeside);
}
HARNESS_CASE(failing_sweep_single_step) {
  failing_sweep(kSingleStep);
}
HARNESS_CASE(failing_sweep_multi_step) {
  failing_sweep(kMultiStep);
}
HARNESS_CASE(failing_sweep_after_version_remind) {
  failing_sweep(kAfterRemind);
}
HARNESS_CASE(failing_sweep_live_perch_beside) {
  failing_sweep(kLivePerchBeside);
}

}  // namespace resilience
