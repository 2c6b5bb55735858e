// Running a program as a child process: argument list, environment changes on top of the test
// process's own environment, an optional standard-input payload, both output streams captured.
#ifndef TESTS_SUPPORT_CHILD_PROCESS_H_
#define TESTS_SUPPORT_CHILD_PROCESS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/error.h"
#include "tests/support/exit_status.h"

namespace support {

// One change to the inherited environment: set `name` to `value`, or remove it when `value` is
// empty (std::nullopt).
struct EnvChange {
  std::string name;
  std::optional<std::string> value;
};

struct Output {
  ExitStatus status = ExitStatus::exited(0);
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// A command built step by step and run once. The child works in the test process's working
// directory and is waited for without a time limit.
class Command {
 public:
  // `argv` is the program (looked up in PATH when it has no slash) and its leading arguments.
  explicit Command(std::vector<std::string> argv);

  Command& arg(std::string argument);
  Command& set_env(std::string name, std::string value);
  Command& remove_env(std::string name);
  // Replaces any earlier payload.
  Command& payload(std::string bytes);

  const std::vector<std::string>& argv() const { return argv_; }
  const std::vector<EnvChange>& env_changes() const { return env_changes_; }
  const std::optional<std::string>& stdin_payload() const { return payload_; }

  // Starts the child, writes the payload (a child that does not read it is no error) while
  // draining standard output and standard error as they come, and waits for the exit.
  // An error means the child could not be started, its streams not watched or it not waited for.
  Result<Output> run() const;

 private:
  std::vector<std::string> argv_;
  std::vector<EnvChange> env_changes_;
  std::optional<std::string> payload_;
};

// The environment a child gets: `base` entries ("NAME=value") with `changes` applied in order,
// the last change of a name winning.
std::vector<std::string> apply_env_changes(const std::vector<std::string>& base,
                                           const std::vector<EnvChange>& changes);

// The test process's environment as "NAME=value" entries.
std::vector<std::string> current_environment();

}  // namespace support

#endif  // TESTS_SUPPORT_CHILD_PROCESS_H_
