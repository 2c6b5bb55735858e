#include "testkit/command.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "testkit/files.h"
#include "testkit/live_resources.h"
#include "testkit/own_executable.h"
#include "testkit/text.h"

namespace testkit {
namespace {

constexpr int kExecFailed = 127;

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// Both ends close on exec, so no other child started meanwhile inherits them; the child gets its
// own copies through dup2, which clears the flag.
Result<Pipe> make_pipe(const char* what) {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    return Error::os(std::string("create pipe for ") + what, errno);
  }
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// The file to execute: `program` itself when it names a path, else the first executable file of
// that name in the child's PATH. Resolved before the fork, where the search may allocate.
std::optional<std::string> resolve_program(const std::string& program,
                                           const std::vector<std::string>& environment) {
  if (program.find('/') != std::string::npos) {
    return program;
  }
  const std::string search = value_in(environment, "PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::string_view rest = search;
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (is_executable_file(candidate)) {
      return candidate;
    }
    if (colon == std::string_view::npos) {
      return std::nullopt;
    }
    rest.remove_prefix(colon + 1);
  }
}

// What the child does between fork and exec. Only async-signal-safe calls: the test program may
// have other threads, whose locks the child's copy of memory may hold.
struct ChildSetup {
  const char* path;
  char* const* argv;
  char* const* envp;
  int stdin_fd;   // -1: keep the starter's
  int stdout_fd;  // -1: keep the starter's
  int stderr_fd;  // -1: keep the starter's
  int report_fd;  // receives errno when exec fails
  int kept_fd;    // -1, or one more descriptor the program keeps (the launcher's report)
  pid_t starter;
  bool detached;
};

void put_on(int fd, int target) {
  if (fd < 0) {
    return;
  }
  if (fd == target) {
    ::fcntl(fd, F_SETFD, 0);  // dup2 onto itself would leave close-on-exec set
  } else {
    ::dup2(fd, target);
  }
}

[[noreturn]] void become_child(const ChildSetup& setup) {
  if (!setup.detached) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != setup.starter) {
      ::_exit(kExecFailed);  // the starter died before the death signal was armed
    }
  }
  put_on(setup.stdin_fd, STDIN_FILENO);
  put_on(setup.stdout_fd, STDOUT_FILENO);
  put_on(setup.stderr_fd, STDERR_FILENO);
  if (setup.kept_fd >= 0) {
    ::fcntl(setup.kept_fd, F_SETFD, 0);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number != SIGKILL && signal_number != SIGSTOP) {
      ::sigaction(signal_number, &default_action, nullptr);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(setup.path, setup.argv, setup.envp);
  const int error = errno;
  [[maybe_unused]] const ssize_t ignored = ::write(setup.report_fd, &error, sizeof error);
  ::_exit(kExecFailed);
}

// The errno the child reported before exec failed, or nothing when exec succeeded (the report
// pipe closed on exec without a word).
std::optional<int> exec_failure(const UniqueFd& report) {
  int error = 0;
  ssize_t n = 0;
  do {
    n = ::read(report.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof error)) {
    return error;
  }
  return std::nullopt;
}

// Appends what one read of `fd` yields to `sink`; at the end of the stream closes `fd`. A stream
// whose reading fails counts as empty.
void read_some(UniqueFd& fd, std::string* sink) {
  std::array<char, 65536> buffer{};
  const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
  if (n > 0) {
    sink->append(buffer.data(), static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    if (n < 0) {
      sink->clear();
    }
    fd.reset();
  }
}

enum class Listing { kKeep, kForget };

// SIGKILL to the child's whole group, under the live lock. With kForget the group also leaves the
// list, which must happen before the child is reaped: until then its id cannot be reused by an
// unrelated process that the stop thread would then kill.
void kill_group(pid_t group, Listing listing) noexcept {
  const std::unique_lock<std::mutex> held = live::lock();
  ::kill(-group, SIGKILL);
  if (listing == Listing::kForget) {
    live::remove_group(group);
  }
}

// Reaps `pid`, retrying when a signal interrupts the wait.
int reap_pid(pid_t pid) noexcept {
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  return wait_status;
}

// The descriptors a child starts with, and the pipe on which it reports a failed exec. Each pipe
// has the child's end and ours; a detached child keeps the starter's streams and gets only the
// report.
struct ChildStreams {
  Pipe input;
  Pipe output;
  UniqueFd output_file;  // instead of `output` when standard output goes to a file
  Pipe error;
  Pipe report;
  Pipe measure;  // a measured run's: the launcher writes, we read

  // Once the child holds its own copies, ours must go so that its streams can end.
  void close_childs_ends() {
    input.read_end.reset();
    output.write_end.reset();
    output_file.reset();
    error.write_end.reset();
    report.write_end.reset();
    measure.write_end.reset();
  }
};

Result<ChildStreams> open_streams(bool detached,
                                  const std::optional<std::filesystem::path>& stdout_file) {
  ChildStreams streams;
  if (!detached) {
    for (auto [pipe, what] : {std::pair{&streams.input, "standard input"},
                              std::pair{&streams.error, "standard error"}}) {
      Result<Pipe> made = make_pipe(what);
      if (!made.ok()) {
        return made.error();
      }
      *pipe = std::move(made.value());
    }
    if (stdout_file.has_value()) {
      // No controlling terminal is taken on when the file is a terminal.
      streams.output_file =
          UniqueFd(::open(stdout_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY,
                          0644));  // NOLINT(cppcoreguidelines-pro-type-vararg)
      if (!streams.output_file.valid()) {
        return Error::os("open " + stdout_file->string() + " for standard output", errno);
      }
    } else {
      Result<Pipe> made = make_pipe("standard output");
      if (!made.ok()) {
        return made.error();
      }
      streams.output = std::move(made.value());
    }
  }
  Result<Pipe> report = make_pipe("the start report");
  if (!report.ok()) {
    return report.error();
  }
  streams.report = std::move(report.value());
  return streams;
}

// Forks the child, which becomes `setup`'s program. It is on the live list before the stop
// thread can look again.
Result<pid_t> fork_child(const ChildSetup& setup, const std::string& program) {
  const std::unique_lock<std::mutex> held = live::lock();
  const pid_t pid = ::fork();
  if (pid < 0) {
    return Error::os("start " + program, errno);
  }
  if (pid == 0) {
    become_child(setup);
  }
  if (!setup.detached) {
    ::setpgid(pid, pid);  // also here, so the group exists before anyone signals it
    live::add_group(pid);
  }
  return pid;
}

// Starts `path` with `argv` and `environment` on `streams`, and closes the child's ends of them
// here. The child's process id once its exec has succeeded; when the exec failed, the child is
// reaped and the error is the exec's.
Result<pid_t> spawn(const std::string& path, std::vector<std::string> argv,
                    std::vector<std::string> environment, ChildStreams& streams, bool detached) {
  const std::string program = argv[0];
  std::vector<char*> argv_pointers = c_strings(argv);
  std::vector<char*> envp = c_strings(environment);
  const ChildSetup setup{
      path.c_str(),
      argv_pointers.data(),
      envp.data(),
      streams.input.read_end.get(),
      streams.output_file.valid() ? streams.output_file.get() : streams.output.write_end.get(),
      streams.error.write_end.get(),
      streams.report.write_end.get(),
      streams.measure.write_end.get(),
      ::getpid(),
      detached,
  };
  const Result<pid_t> forked = fork_child(setup, program);
  if (!forked.ok()) {
    return forked.error();
  }
  streams.close_childs_ends();
  if (const std::optional<int> failed = exec_failure(streams.report.read_end)) {
    if (!detached) {
      kill_group(forked.value(), Listing::kForget);
    }
    reap_pid(forked.value());
    return Error::os("start " + program, *failed);
  }
  return forked.value();
}

// One line of the launcher's report, without its line end; empty when it ended without one.
std::string read_report_line(const UniqueFd& report) {
  std::string line;
  char byte = 0;
  while (true) {
    const ssize_t n = ::read(report.get(), &byte, 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0 || byte == '\n') {
      return line;
    }
    line += byte;
  }
}

// The value of `word` on a report line "<word> <value>".
std::optional<long> report_value(std::string_view line, std::string_view word) {
  if (!line.starts_with(word) || line.size() <= word.size() || line[word.size()] != ' ') {
    return std::nullopt;
  }
  return whole_number<long>(line.substr(word.size() + 1));
}

// Waits until the launcher has started `program` (or failed to); when it failed, the launcher is
// reaped and the error is the exec's.
Result<void> await_launch(pid_t launcher, const UniqueFd& report, const std::string& program) {
  const std::string line = read_report_line(report);
  if (line == "started") {
    return {};
  }
  kill_group(launcher, Listing::kForget);
  reap_pid(launcher);
  if (const std::optional<long> error = report_value(line, "exec-failed")) {
    return Error::os("start " + program, static_cast<int>(*error));
  }
  return Error::internal(std::string(kPeakMemoryLauncher) + " ended before starting " + program);
}

// The peak the launcher reported once its command ended; nothing when it was killed first. The
// launcher is gone, so what it wrote is all there is.
std::optional<long> reported_peak_kib(const UniqueFd& report) {
  std::optional<long> peak;
  for (std::string line = read_report_line(report); !line.empty();
       line = read_report_line(report)) {
    peak = report_value(line, "peak-kib");
  }
  return peak;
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
  std::vector<std::string> environment = child_environment();
  const std::optional<std::string> path = resolve_program(argv_[0], environment);
  if (!path.has_value()) {
    return Error::os("start " + argv_[0], ENOENT);
  }
  Result<ChildStreams> opened = open_streams(detached_, stdout_file_);
  if (!opened.ok()) {
    return opened.error();
  }
  ChildStreams& streams = opened.value();
  std::string exec_path = *path;
  std::vector<std::string> argv = argv_;
  if (measured_) {
    const std::string launcher = sibling_executable(kPeakMemoryLauncher).string();
    if (!is_executable_file(launcher)) {
      return Error::os(
          "start " + launcher + " (built beside the test program, it measures " + argv_[0] + ")",
          ENOENT);
    }
    Result<Pipe> made = make_pipe("the peak memory report");
    if (!made.ok()) {
      return made.error();
    }
    streams.measure = std::move(made.value());
    argv.insert(argv.begin(),
                {launcher, std::to_string(streams.measure.write_end.get()), exec_path});
    exec_path = launcher;
  }
  const Result<pid_t> spawned =
      spawn(exec_path, std::move(argv), std::move(environment), streams, detached_);
  if (!spawned.ok()) {
    return spawned.error();
  }
  if (measured_) {
    if (Result<void> launched = await_launch(spawned.value(), streams.measure.read_end, argv_[0]);
        !launched.ok()) {
      return launched.error();
    }
  }
  RunningChild child;
  child.pid_ = spawned.value();
  child.detached_ = detached_;
  child.measure_report_ = std::move(streams.measure.read_end);
  child.output_ = std::move(streams.output.read_end);
  child.error_ = std::move(streams.error.read_end);
  if (deadline_.has_value()) {
    child.deadline_ = std::chrono::steady_clock::now() + *deadline_;
  }
  Result<PayloadWriter> input =
      PayloadWriter::over(std::move(streams.input.write_end), payload_.value_or(""));
  if (!input.ok()) {
    return input.error();
  }
  child.input_ = std::move(input.value());
  // What the pipe takes now goes at once, so children started together run together even
  // before anyone waits for them.
  if (Result<void> written = child.input_.write_some(); !written.ok()) {
    return written.error();
  }
  return child;
}

Result<Output> Command::run() const {
  Result<RunningChild> child = start();
  if (!child.ok()) {
    return child.error();
  }
  return child.value().wait();
}

RunningChild::RunningChild(RunningChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      detached_(other.detached_),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)),
      measure_report_(std::move(other.measure_report_)),
      deadline_(other.deadline_) {}

RunningChild::~RunningChild() {
  if (pid_ > 0 && !detached_) {
    reap();
  }
}

int RunningChild::reap() noexcept {
  if (!detached_) {
    kill_group(pid_, Listing::kForget);  // whatever the child left running in its group
  }
  return reap_pid(std::exchange(pid_, -1));
}

Result<Output> RunningChild::wait() {
  if (pid_ <= 0) {
    return Error::internal("wait for a child that is not running");
  }
  Output output;
  if (Result<void> pumped = pump(output); !pumped.ok()) {
    return pumped.error();  // the destructor ends the child
  }
  if (output.timed_out) {
    kill_group(pid_, Listing::kKeep);
  }
  input_ = PayloadWriter();
  output_.reset();
  error_.reset();
  if (Result<void> exited = await_exit(output); !exited.ok()) {
    return exited.error();
  }
  output.status = ExitStatus::from_wait_status(reap());
  if (measure_report_.valid()) {
    output.peak_rss_kib = reported_peak_kib(measure_report_);
    measure_report_.reset();
  }
  return output;
}

std::optional<int> RunningChild::poll_timeout_ms() const {
  if (!deadline_.has_value()) {
    return -1;
  }
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
  return left.count() > 0 ? std::optional<int>(static_cast<int>(left.count())) : std::nullopt;
}

Result<void> RunningChild::pump(Output& output) {
  while (!input_.done() || output_.valid() || error_.valid()) {
    const std::optional<int> timeout_ms = poll_timeout_ms();
    if (!timeout_ms.has_value()) {
      output.timed_out = true;
      return {};
    }
    // A closed stream's descriptor is -1, which poll passes over.
    std::array<pollfd, 3> watched{
        {{input_.fd(), POLLOUT, 0}, {output_.get(), POLLIN, 0}, {error_.get(), POLLIN, 0}}};
    if (::poll(watched.data(), watched.size(), *timeout_ms) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Error::os("watch the child's streams", errno);
    }
    if (watched[0].revents != 0) {
      if (Result<void> written = input_.write_some(); !written.ok()) {
        return written.error();
      }
    }
    if (watched[1].revents != 0) {
      read_some(output_, &output.stdout_bytes);
    }
    if (watched[2].revents != 0) {
      read_some(error_, &output.stderr_bytes);
    }
  }
  return {};
}

Result<void> RunningChild::await_exit(Output& output) {
  while (true) {
    siginfo_t info{};
    const int flags = WEXITED | WNOWAIT | (deadline_.has_value() ? WNOHANG : 0);
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, flags) != 0) {
      if (errno == EINTR) {
        continue;
      }
      const int error = errno;
      std::string what = "wait for child " + std::to_string(pid_);
      pid_ = error == ECHILD ? -1 : pid_;  // nothing left to reap
      return Error::os(std::move(what), error);
    }
    if (info.si_pid != 0) {
      return {};
    }
    if (std::chrono::steady_clock::now() >= *deadline_ && !output.timed_out) {
      output.timed_out = true;
      kill_group(pid_, Listing::kKeep);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace testkit
