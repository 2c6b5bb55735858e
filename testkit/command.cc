#include "testkit/command.h"

#include <optional>
#include <string_view>
#include <utility>

#include "testkit/files.h"
#include "testkit/own_executable.h"

namespace testkit {
namespace {

bool names_a_directory(std::string_view program) {
  return program.find('/') != std::string_view::npos ||
         (sys::kPathListSeparator == ';' && program.find('\\') != std::string_view::npos);
}

// The file to execute: `program` itself when it names a path, else the first executable file of
// that name (with the platform's executable suffix, where it has one and the name lacks it) in
// the child's PATH.
std::optional<std::string> resolve_program(const std::string& program,
                                           const std::vector<std::string>& environment) {
  if (names_a_directory(program)) {
    return program;
  }
  std::string name = program;
  if (!sys::kExecutableSuffix.empty() && !name.ends_with(sys::kExecutableSuffix)) {
    name += sys::kExecutableSuffix;
  }
  const std::string search = value_in(environment, "PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::string_view rest = search;
  while (true) {
    const std::size_t end = rest.find(sys::kPathListSeparator);
    const std::string dir(rest.substr(0, end));
    const std::filesystem::path candidate =
        sys::path_from_utf8(dir.empty() ? std::string(".") : dir) / sys::path_from_utf8(name);
    if (is_executable_file(candidate)) {
      return sys::path_to_utf8(candidate);
    }
    if (end == std::string_view::npos) {
      return std::nullopt;
    }
    rest.remove_prefix(end + 1);
  }
}

// The launcher a measured run goes through, where the platform needs one; an error when it is
// not built.
Result<std::optional<std::filesystem::path>> launcher_for(const std::string& program) {
  if (!sys::kPeakMemoryNeedsLauncher) {
    return std::optional<std::filesystem::path>();
  }
  std::filesystem::path launcher =
      sibling_executable(std::string(kPeakMemoryLauncher) + std::string(sys::kExecutableSuffix));
  if (!is_executable_file(launcher)) {
    return Error::os("start " + sys::path_to_utf8(launcher) +
                         " (built beside the test program, it measures " + program + ")",
                     sys::kErrorNotFound);
  }
  return std::optional<std::filesystem::path>(std::move(launcher));
}

}  // namespace

Command::Command(std::vector<std::string> argv) : argv_(std::move(argv)) {}

Command& Command::arg(std::string argument) {
  argv_.push_back(std::move(argument));
  return *this;
}

Command Command::behind(const std::vector<std::string>& front) const {
  Command wrapped = *this;
  wrapped.argv_.insert(wrapped.argv_.begin(), front.begin(), front.end());
  return wrapped;
}

Command& Command::set_env(std::string name, std::string value) {
  env_changes_.push_back(EnvChange::set(std::move(name), std::move(value)));
  return *this;
}

Command& Command::remove_env(std::string name) {
  env_changes_.push_back(EnvChange::remove(std::move(name)));
  return *this;
}

Command& Command::remove_env_prefixed(std::string prefix) {
  env_changes_.push_back(EnvChange::remove_prefix(std::move(prefix)));
  return *this;
}

Command& Command::payload(std::string bytes) {
  payload_ = std::move(bytes);
  return *this;
}

Command& Command::stdout_to_file(std::filesystem::path path) {
  stdout_file_ = std::move(path);
  return *this;
}

Command& Command::deadline(std::chrono::milliseconds limit) {
  deadline_ = limit;
  return *this;
}

Command& Command::measure_peak_memory() {
  measured_ = true;
  return *this;
}

Command& Command::detached() {
  detached_ = true;
  return *this;
}

std::vector<std::string> Command::child_environment() const {
  return compose_environment(current_environment(), env_changes_);
}

Result<RunningChild> Command::start() const {
  if (argv_.empty()) {
    return Error::internal("command without a program");
  }
  sys::ChildLaunch launch;
  launch.environment = child_environment();
  std::optional<std::string> path = resolve_program(argv_[0], launch.environment);
  if (!path.has_value()) {
    return Error::os("start " + argv_[0], sys::kErrorNotFound);
  }
  launch.path = std::move(*path);
  launch.argv = argv_;
  launch.stdout_file = stdout_file_;
  launch.detached = detached_;
  launch.measured = measured_;
  if (measured_) {
    Result<std::optional<std::filesystem::path>> launcher = launcher_for(argv_[0]);
    if (!launcher.ok()) {
      return launcher.error();
    }
    launch.launcher = std::move(launcher.value());
  }
  Result<sys::Child> started = sys::Child::start(launch, payload_.value_or(""));
  if (!started.ok()) {
    return started.error();
  }
  sys::Child::Deadline deadline;
  if (deadline_.has_value()) {
    deadline = std::chrono::steady_clock::now() + *deadline_;
  }
  return RunningChild(std::move(started.value()), deadline);
}

Result<Output> Command::run() const {
  Result<RunningChild> child = start();
  if (!child.ok()) {
    return child.error();
  }
  return child.value().wait();
}

Result<Output> RunningChild::wait() {
  if (!child_.running()) {
    return Error::internal("wait for a child that is not running");
  }
  Output output;
  Result<bool> exchanged = child_.exchange(output.stdout_bytes, output.stderr_bytes, deadline_);
  if (!exchanged.ok()) {
    return exchanged.error();  // the child's destructor ends it
  }
  output.timed_out = exchanged.value();
  Result<bool> exited = child_.await_exit(deadline_);
  if (!exited.ok()) {
    return exited.error();
  }
  output.timed_out = output.timed_out || exited.value();
  output.status = child_.reap();
  output.peak_rss_kib = child_.peak_kib();
  return output;
}

}  // namespace testkit
