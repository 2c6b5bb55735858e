/*
 * Sets up the surroundings of one test case, runs child commands in them and takes them down
 * again. The constructor takes the lock, reads the keep policy, points the environment at a new
 * sandbox, opens a journal unless the policy is never, and lays the scene last. Runs go through
 * record before the child starts, so a run that fails the case is already in the journal. The
 * destructor weighs the policy against the exception count to decide whether sandbox and journal
 * stay.
 */
#include "tests/case_frame.h"

#include <exception>
#include <vector>

#include "harness/case_execution.h"
#include "testkit/files.h"
#include "tests/cases.h"

namespace cases {
namespace {

std::optional<std::string> owned(std::optional<std::string_view> text) {
  return text.has_value() ? std::optional<std::string>(*text) : std::nullopt;
}

// The failure message dereferences value, so this relies on parse_keep_sandbox giving a policy
// when the variable is unset.
support::KeepSandbox keep_policy(harness::SourceLocation where) {
  const std::optional<std::string> value = support::get_env(support::kKeepSandboxVariable);
  const std::optional<support::KeepSandbox> policy = support::parse_keep_sandbox(value);
  if (!policy.has_value()) {
    harness::fail(fmt::format("{} must be never, failed or always (was {})",
                              support::kKeepSandboxVariable, *value),
                  where);
  }
  return *policy;
}

// The environment changes a run makes on top of the shell that replays it: the guard's variables
// as the test process has them, then the command's own changes.
std::vector<testkit::EnvChange> replayed_environment(const support::Command& command) {
  std::vector<testkit::EnvChange> changes;
  for (const char* name : support::EnvGuard::kVariables) {
    const std::optional<std::string> value = support::get_env(name);
    // An unset variable becomes an explicit removal; otherwise a value in the replaying shell
    // would leak into the replay.
    changes.push_back(value.has_value() ? testkit::EnvChange::set(name, *value)
                                        : testkit::EnvChange::remove(name));
  }
  changes.insert(changes.end(), command.env_changes().begin(), command.env_changes().end());
  return changes;
}

}  // namespace

// Members initialize in declaration order, so the lock is held before keep_policy reads the
// environment, and sandbox_ exists before env_ takes its path.
CaseFrame::CaseFrame(const Scene& scene, harness::SourceLocation where)
    : lock_(ENV_LOCK.acquire()),
      keep_(keep_policy(where)),
      uncaught_at_start_(std::uncaught_exceptions()),
      sandbox_(where),
      env_(sandbox_.path(), sandbox_.path(), owned(scene.running_version), where) {
  if (keep_ != support::KeepSandbox::kNever) {
    journal_.emplace(sandbox_.path(), where);
  }
  lay_scene(scene, home(), where);
}

CaseFrame::~CaseFrame() {
  // Counts are compared, not tested against zero: a frame built while one exception is already in
  // flight starts at 1 and is failing only at 2.
  const bool failing = std::uncaught_exceptions() > uncaught_at_start_;
  if (keep_ == support::KeepSandbox::kAlways ||
      (keep_ == support::KeepSandbox::kFailed && failing)) {
    try {
      const std::filesystem::path sandbox = sandbox_.keep();
      // Both policies that lead here differ from kNever, so the constructor has filled journal_.
      const std::filesystem::path replays = journal_->keep();
      harness::append_closing_line(fmt::format("sandbox kept: {} (replays: {}/replay-N.sh)",
                                               testkit::display_path(sandbox),
                                               testkit::display_path(replays)));
    } catch (...) {  // NOLINT(bugprone-empty-catch): a line that cannot be made is no failure
    }
  }
}

void CaseFrame::record(const support::Command& command) const {
  if (journal_.has_value()) {
    journal_->record(support::RecordedRun{command.argv(), replayed_environment(command),
                                          command.stdin_payload()});
  }
}

support::Output CaseFrame::run(const support::Command& command, std::string_view label) const {
  record(command);
  return support::run_or_fail(command, label);
}

support::Output CaseFrame::run_hook_idle(
    std::string_view payload,
    std::optional<std::pair<std::string_view, std::string_view>> variable) const {
  support::Command command = support::hook_idle_command(home(), kRunningVersion);
  if (variable.has_value()) {
    command.set_env(std::string(variable->first), std::string(variable->second));
  }
  return run(command.payload(std::string(payload)), support::kHookIdleLabel);
}

}  // namespace cases
