// Running a program as a child process: its arguments, its environment (the test program's own with
// the command's changes on top), an optional standard-input payload, both output streams captured,
// and an optional deadline. Every test program here starts its children through this one class.
//
// Children never outlive the test program. Each child runs in a process group of its own and is
// sent SIGKILL by the kernel when the thread that started it ends (Linux parent-death signal; on
// other POSIX systems when the run ends or the program is stopped), or on Windows in a job object
// that the system kills when the test program ends. The stop thread of stop_signals.h kills every
// running child's group. When a run ends, whatever is left of the child's group (a grandchild
// still holding its output, say) is killed too.
#ifndef TESTKIT_COMMAND_H_
#define TESTKIT_COMMAND_H_

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/environment.h"
#include "testkit/error.h"
#include "testkit/exit_status.h"
#include "testkit/system.h"

namespace testkit {

struct Output {
  ExitStatus status = ExitStatus::exited(0);
  std::string stdout_bytes;
  std::string stderr_bytes;
  // The deadline passed and the child's process group was killed; `status` shows the kill.
  bool timed_out = false;
  // For a run with measure_peak_memory() that ended by itself: the peak resident memory in KiB
  // of the command's own process (and of any child it waited for), nothing of the test program.
  std::optional<long> peak_rss_kib;
};

// The program, built beside every test program, that measure_peak_memory() runs a command with.
inline constexpr std::string_view kPeakMemoryLauncher = "peak_memory_launcher";

class RunningChild;

// A command built step by step, then started once or several times. The child works in the test
// program's working directory and (POSIX) starts with every signal at its default disposition and
// none blocked, whatever the test program's threads had.
class Command {
 public:
  // `argv` is the program (looked up in the child's PATH when it names no directory; on Windows
  // also with ".exe" appended) and its leading arguments, all UTF-8.
  explicit Command(std::vector<std::string> argv);

  Command& arg(std::string argument);
  // The same command (environment changes, payload, deadline and all) run by `front`, a program
  // that ends by running the rest of its arguments: a tracer, or a wrapper that holds it back.
  Command behind(const std::vector<std::string>& front) const;
  // Environment changes, applied in order on top of the test program's environment as it stands
  // when the child starts; for one name the last change wins (see compose_environment).
  Command& set_env(std::string name, std::string value);
  Command& remove_env(std::string name);
  Command& remove_env_prefixed(std::string prefix);
  // Bytes for the child's standard input, replacing any earlier payload. Without one the child
  // sees the end of its input at once. A child that exits without reading it is no error.
  Command& payload(std::string bytes);
  // Standard output goes to this file (created or truncated) instead of being captured.
  Command& stdout_to_file(std::filesystem::path path);
  // Without a deadline (the default) a run waits as long as the child and its output streams
  // last. With one, a run still going after `limit` kills the child's process group and reports
  // `timed_out`.
  Command& deadline(std::chrono::milliseconds limit);
  // Runs the command through kPeakMemoryLauncher beside the test program, which measures it alone
  // (a child forked from the test program would also count the pages it shared with it before
  // its exec). Streams, environment, process group, deadline and kills stay as without it; a
  // launcher that is not built is an error at start. Windows needs no launcher: it reads the
  // child's own peak working set.
  Command& measure_peak_memory();
  // For stand-ins that play a misbehaving program: the child shares the starter's standard
  // streams and process group, and neither dies with the starter nor is killed when forgotten.
  Command& detached();

  const std::vector<std::string>& argv() const { return argv_; }
  const std::vector<EnvChange>& env_changes() const { return env_changes_; }
  const std::optional<std::string>& stdin_payload() const { return payload_; }
  // The environment the child would get if started now.
  std::vector<std::string> child_environment() const;

  // Starts the child. An error when it cannot be started (the program is missing or not
  // executable, a pipe or file cannot be opened).
  Result<RunningChild> start() const;
  // start(), then wait().
  Result<Output> run() const;

 private:
  friend class RunningChild;
  std::vector<std::string> argv_;
  std::vector<EnvChange> env_changes_;
  std::optional<std::string> payload_;
  std::optional<std::filesystem::path> stdout_file_;
  std::optional<std::chrono::milliseconds> deadline_;
  bool detached_ = false;
  bool measured_ = false;
};

// A started child. Several may run at once; each is waited for on one thread at a time.
class RunningChild {
 public:
  RunningChild(RunningChild&& other) noexcept = default;
  RunningChild& operator=(RunningChild&&) = delete;
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;
  // A child never waited for is killed with its group and reaped (a detached one is left alone).
  ~RunningChild() = default;

  sys::ProcessId pid() const { return child_.id(); }

  // Feeds the rest of the payload and drains both output streams until they end (or the deadline
  // passes), then reaps the child. An error when the streams could not be watched or the child
  // not waited for; the child is gone either way.
  Result<Output> wait();

 private:
  friend class Command;
  RunningChild(sys::Child child, sys::Child::Deadline deadline)
      : child_(std::move(child)), deadline_(deadline) {}

  sys::Child child_;
  sys::Child::Deadline deadline_;
};

}  // namespace testkit

#endif  // TESTKIT_COMMAND_H_
