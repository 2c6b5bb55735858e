/*
 * Starts a program with posix_spawn, gathers what it writes to two pipes and turns its wait status
 * into an exit code or a signal. run_child prepares pipes, file actions, arguments and
 * environment, spawns, lets drain read until both pipes end or time runs out, and then reaps the
 * child. Descriptors and the process belong to small owning classes, so an early return still
 * closes and reaps. The parent must close its write ends after the spawn and before drain, or the
 * pipes would never report their end.
 */
#include "harness/tests/child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

extern char** environ;  // NOLINT: the process environment, declared by POSIX

namespace harness::testing {
namespace {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    // Moving an object onto itself keeps its descriptor: the exchange leaves -1 behind, so reset
    // closes nothing and stores the old value again.
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

std::variant<Pipe, std::string> make_pipe() {
  std::array<int, 2> fds{};
  // Close-on-exec keeps the child from inheriting the raw pipe ends; a write end left open there
  // would delay the end of file.
  if (pipe2(fds.data(), O_CLOEXEC) != 0) {
    return std::string("pipe: ") + std::strerror(errno);  // NOLINT(concurrency-mt-unsafe)
  }
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

// Kills and reaps the child unless it was waited for, so no test leaves a process behind.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  void kill_now() const { kill(pid_, SIGKILL); }
  int wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Marks the child as reaped, so the destructor neither signals nor waits for a pid the system
    // may have given to another process.
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

bool is_isolated_variable(std::string_view entry) {
  return entry.starts_with("HARNESS_") || entry.starts_with("DEMO_");
}

std::vector<std::string> child_environment(const ChildRequest& request) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!is_isolated_variable(*e)) {
      env.emplace_back(*e);
    }
  }
  for (const auto& [name, value] : request.env) {
    env.push_back(name + "=" + value);
  }
  return env;
}

// The result points into `texts`, which must stay alive and unchanged until the spawn; the closing
// null is how posix_spawn finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (std::string& t : texts) {
    result.push_back(t.data());
  }
  result.push_back(nullptr);
  return result;
}

// Reads both pipes to their end (or until the deadline, then kills the child).
void drain(std::array<UniqueFd*, 2> fds, std::array<std::string*, 2> into, ChildProcess& child,
           std::chrono::steady_clock::time_point deadline, bool& timed_out) {
  std::array<char, 8192> buffer{};
  while (fds[0]->get() >= 0 || fds[1]->get() >= 0) {
    // Both pipes are watched together, since a child blocked on a full one would never finish the
    // other. poll skips a negative descriptor, so a pipe already closed needs no special case.
    std::array<pollfd, 2> polled{{{fds[0]->get(), POLLIN, 0}, {fds[1]->get(), POLLIN, 0}}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than one millisecond left rounds down to 0 and counts as timed out; what was read so
    // far stays in `into`.
    if (left.count() <= 0) {
      timed_out = true;
      child.kill_now();
      return;
    }
    const int ready = poll(polled.data(), polled.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      return;
    }
    for (std::size_t i = 0; i < 2; ++i) {
      if (fds[i]->get() < 0 || polled[i].revents == 0) {
        continue;
      }
      const ssize_t n = read(fds[i]->get(), buffer.data(), buffer.size());
      if (n > 0) {
        into[i]->append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // End of file or a read error closes this pipe, which is what lets the outer loop end.
        fds[i]->reset();
      }
    }
  }
}

}  // namespace

std::variant<ChildResult, std::string> run_child(const ChildRequest& request) {
  auto out_pipe = make_pipe();
  auto err_pipe = make_pipe();
  if (auto* e = std::get_if<std::string>(&out_pipe)) {
    return *e;
  }
  if (auto* e = std::get_if<std::string>(&err_pipe)) {
    return *e;
  }
  Pipe& out = std::get<Pipe>(out_pipe);
  Pipe& err = std::get<Pipe>(err_pipe);

  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (request.stdout_path) {
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, request.stdout_path->c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    // dup2 clears close-on-exec on the copy, so descriptor 1 survives into the program while the
    // pipe's original descriptor does not.
    posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
  }
  posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);

  std::vector<std::string> argv_texts{request.program};
  argv_texts.insert(argv_texts.end(), request.args.begin(), request.args.end());
  std::vector<std::string> env_texts = child_environment(request);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  pid_t pid = 0;
  const int spawn_error =
      posix_spawn(&pid, request.program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
  // posix_spawn returns its error number, so errno is not consulted here.
  if (spawn_error != 0) {
    return "posix_spawn " + request.program + ": " +
           std::strerror(spawn_error);  // NOLINT(concurrency-mt-unsafe)
  }
  ChildProcess child(pid);
  out.write.reset();
  err.write.reset();

  ChildResult result;
  drain({&out.read, &err.read}, {&result.out, &result.err}, child,
        std::chrono::steady_clock::now() + request.timeout, result.timed_out);
  // After a timeout this collects the killed child, and `signal` then holds SIGKILL beside
  // `timed_out`.
  const int status = child.wait();
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::string sibling_executable(const std::string& name) {
  // The link names the running binary itself, so the current directory plays no part; read_symlink
  // throws if it can't be read.
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

}  // namespace harness::testing
