#include "testkit/command.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "testkit/live_resources.h"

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

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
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

// Blocks SIGPIPE on this thread while the payload is written, so a child that stops reading
// makes the write fail with EPIPE instead of ending the test program (whatever disposition it
// has); a SIGPIPE raised meanwhile is taken off this thread before the old mask returns.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
  }
  ~SigpipeBlock() {
    const timespec no_wait{};
    while (::sigtimedwait(&pipe_only_, nullptr, &no_wait) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  SigpipeBlock(SigpipeBlock&&) = delete;
  SigpipeBlock& operator=(SigpipeBlock&&) = delete;

 private:
  sigset_t pipe_only_{};
  sigset_t previous_{};
};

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

}  // namespace

Command::Command(std::vector<std::string> argv) : argv_(std::move(argv)) {}

Command& Command::arg(std::string argument) {
  argv_.push_back(std::move(argument));
  return *this;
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
  std::vector<std::string> arguments = argv_;
  std::vector<char*> argv = c_strings(arguments);
  std::vector<char*> envp = c_strings(environment);

  Pipe in;
  Pipe out;
  Pipe err;
  UniqueFd stdout_file;
  if (!detached_) {
    for (auto [pipe, what] :
         {std::pair{&in, "standard input"}, std::pair{&err, "standard error"}}) {
      Result<Pipe> made = make_pipe(what);
      if (!made.ok()) {
        return made.error();
      }
      *pipe = std::move(made.value());
    }
    if (stdout_file_.has_value()) {
      stdout_file = UniqueFd(::open(stdout_file_->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                                    0644));  // NOLINT(cppcoreguidelines-pro-type-vararg)
      if (!stdout_file.valid()) {
        return Error::os("open " + stdout_file_->string() + " for standard output", errno);
      }
    } else {
      Result<Pipe> made = make_pipe("standard output");
      if (!made.ok()) {
        return made.error();
      }
      out = std::move(made.value());
    }
  }
  Result<Pipe> report = make_pipe("the start report");
  if (!report.ok()) {
    return report.error();
  }

  const ChildSetup setup{
      path->c_str(),
      argv.data(),
      envp.data(),
      in.read_end.get(),
      stdout_file.valid() ? stdout_file.get() : out.write_end.get(),
      err.write_end.get(),
      report.value().write_end.get(),
      ::getpid(),
      detached_,
  };
  RunningChild child;
  child.detached_ = detached_;
  {
    // The child is on the list before the stop thread can look again.
    const std::unique_lock<std::mutex> held = live::lock();
    const pid_t pid = ::fork();
    if (pid < 0) {
      return Error::os("start " + argv_[0], errno);
    }
    if (pid == 0) {
      become_child(setup);
    }
    child.pid_ = pid;
    if (!detached_) {
      ::setpgid(pid, pid);  // also here, so the group exists before anyone signals it
      live::add_group(pid);
    }
  }

  // The child holds its own copies now; ours must go so the streams can end.
  report.value().write_end.reset();
  in.read_end.reset();
  out.write_end.reset();
  err.write_end.reset();
  stdout_file.reset();
  if (const std::optional<int> failed = exec_failure(report.value().read_end)) {
    return Error::os("start " + argv_[0], *failed);  // the destructor reaps the child
  }

  child.output_ = std::move(out.read_end);
  child.error_ = std::move(err.read_end);
  child.input_ = std::move(in.write_end);
  if (deadline_.has_value()) {
    child.deadline_ = std::chrono::steady_clock::now() + *deadline_;
  }
  if (child.input_.valid() && payload_.has_value() && !payload_->empty()) {
    // Only our end is non-blocking: a write must never wait for a child that has stopped reading
    // while its output needs draining.
    if (::fcntl(child.input_.get(), F_SETFL, ::fcntl(child.input_.get(), F_GETFL) | O_NONBLOCK) !=
        0) {  // NOLINT(*-vararg)
      return Error::os("make the payload pipe non-blocking", errno);
    }
    child.pending_payload_ = *payload_;
    // What the pipe takes now goes at once, so children started together run together even
    // before anyone waits for them.
    const SigpipeBlock sigpipe_blocked;
    const ssize_t n =
        ::write(child.input_.get(), child.pending_payload_.data(), child.pending_payload_.size());
    if (n > 0) {
      child.payload_written_ = static_cast<std::size_t>(n);
    }
    if (child.payload_written_ == child.pending_payload_.size() || (n < 0 && errno == EPIPE)) {
      child.input_.reset();
    }
  } else {
    child.input_.reset();  // the child sees the end of its input at once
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
      pending_payload_(std::move(other.pending_payload_)),
      payload_written_(other.payload_written_),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)),
      deadline_(other.deadline_) {}

RunningChild::~RunningChild() {
  if (pid_ > 0 && !detached_) {
    end_group_and_reap();
  }
}

void RunningChild::end_group_and_reap() noexcept {
  {
    // Killed and taken off the list before it is reaped: until then the group id cannot be
    // reused by an unrelated process.
    const std::unique_lock<std::mutex> held = live::lock();
    ::kill(-pid_, SIGKILL);
    live::remove_group(pid_);
  }
  int ignored = 0;
  while (::waitpid(pid_, &ignored, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

Result<Output> RunningChild::wait() {
  if (pid_ <= 0) {
    return Error::internal("wait for a child that is not running");
  }
  Output output;
  {
    const SigpipeBlock sigpipe_blocked;
    while (input_.valid() || output_.valid() || error_.valid()) {
      int timeout_ms = -1;
      if (deadline_.has_value()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
          output.timed_out = true;
          break;
        }
        timeout_ms = static_cast<int>(left.count());
      }
      // A closed stream's descriptor is -1, which poll passes over.
      std::array<pollfd, 3> watched{
          {{input_.get(), POLLOUT, 0}, {output_.get(), POLLIN, 0}, {error_.get(), POLLIN, 0}}};
      if (::poll(watched.data(), watched.size(), timeout_ms) < 0) {
        if (errno == EINTR) {
          continue;
        }
        return Error::os("watch the child's streams", errno);  // the destructor ends the child
      }
      if (watched[0].revents != 0) {
        const std::string_view rest = std::string_view(pending_payload_).substr(payload_written_);
        const ssize_t n = ::write(input_.get(), rest.data(), rest.size());
        if (n > 0) {
          payload_written_ += static_cast<std::size_t>(n);
        }
        if (payload_written_ == pending_payload_.size() ||
            (n < 0 && errno != EINTR && errno != EAGAIN) || n == 0) {
          input_.reset();  // all written, or the child no longer reads
        }
      }
      if (watched[1].revents != 0) {
        read_some(output_, &output.stdout_bytes);
      }
      if (watched[2].revents != 0) {
        read_some(error_, &output.stderr_bytes);
      }
    }
  }
  if (output.timed_out) {
    const std::unique_lock<std::mutex> held = live::lock();
    ::kill(-pid_, SIGKILL);
  }
  input_.reset();
  output_.reset();
  error_.reset();

  // Wait for the exit without reaping, so the group id stays ours while the rest of the group
  // is ended.
  siginfo_t info{};
  while (true) {
    const int flags = WEXITED | WNOWAIT | (deadline_.has_value() ? WNOHANG : 0);
    info.si_pid = 0;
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
      break;
    }
    if (std::chrono::steady_clock::now() >= *deadline_ && !output.timed_out) {
      output.timed_out = true;
      const std::unique_lock<std::mutex> held = live::lock();
      ::kill(-pid_, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  int wait_status = 0;
  struct rusage usage {};
  if (detached_) {
    while (::wait4(pid_, &wait_status, 0, &usage) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  } else {
    const pid_t pid = pid_;
    {
      const std::unique_lock<std::mutex> held = live::lock();
      ::kill(-pid, SIGKILL);  // whatever the child left running in its group
      live::remove_group(pid);
    }
    while (::wait4(pid, &wait_status, 0, &usage) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  output.status = ExitStatus::from_wait_status(wait_status);
  output.peak_rss_kib = usage.ru_maxrss;
  return output;
}

}  // namespace testkit
