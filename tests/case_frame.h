// What every case holds for its whole run, and the one way the cases run hook-idle.
#ifndef TESTS_CASE_FRAME_H_
#define TESTS_CASE_FRAME_H_

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "harness/check.h"
#include "tests/scene.h"
#include "tests/support/env_guard.h"
#include "tests/support/keep_sandbox.h"
#include "tests/support/replay_journal.h"
#include "tests/support/sandbox.h"
#include "tests/support/tovin_command.h"

namespace cases {

// Acquired in this order and released in reverse, also while a failed check unwinds the case:
// ENV_LOCK, a fresh sandbox (home directory and plugin root at once), and the environment pointed
// at it with the scene's running version (none removes the variable). The scene's fixtures are
// then laid in the sandbox. A sandbox that cannot be made, a variable that cannot be set or a
// fixture that cannot be laid fails the case at `where`, the case's own statement.
//
// With VERSION_CHANGELOG_KEEP_SANDBOX set to "failed" (a failing case) or "always", the sandbox
// is kept when the case ends, together with a replay of each child run beside it, and the case's
// output ends with a line naming both.
class CaseFrame {
 public:
  explicit CaseFrame(const Scene& scene,
                     harness::SourceLocation where = harness::SourceLocation::current());
  ~CaseFrame();

  CaseFrame(const CaseFrame&) = delete;
  CaseFrame& operator=(const CaseFrame&) = delete;

  const std::filesystem::path& home() const { return sandbox_.path(); }

  // Runs `tovin hook-idle` on the scene with `payload` on its standard input; a child that cannot
  // be run fails the case with the hook-idle label. `variable`, when given, is set on the child
  // alone, over the composition's own choice for it.
  support::Output run_hook_idle(
      std::string_view payload = support::kSessionPayload,
      std::optional<std::pair<std::string_view, std::string_view>> variable = std::nullopt) const;

  // Runs `command`; a child that cannot be run fails the case with "<label>: <error>". When
  // sandboxes may be kept, the run is first recorded for its replay.
  support::Output run(const support::Command& command, std::string_view label) const;
  // Records `command` for its replay when sandboxes may be kept, for a run the case starts and
  // waits for itself.
  void record(const support::Command& command) const;

 private:
  std::unique_lock<std::mutex> lock_;
  support::KeepSandbox keep_;
  // Above zero while the case is unwinding from a failure.
  int uncaught_at_start_;
  support::Sandbox sandbox_;
  support::EnvGuard env_;
  // Only when sandboxes may be kept; recording is no part of the case's own state.
  mutable std::optional<support::ReplayJournal> journal_;
};

}  // namespace cases

#endif  // TESTS_CASE_FRAME_H_
