#include "tests/support/child_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "tests/support/unique_fd.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace support {
namespace {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// Both ends close on exec, so no other child started meanwhile inherits them; the child gets
// its own copies through dup2, which clears the flag.
Result<Pipe> make_pipe(const char* what) {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    return Error::os(std::string("create pipe for ") + what, errno);
  }
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The started child; reaped at the latest when this goes out of scope, so none is left a zombie.
class SpawnedChild {
 public:
  explicit SpawnedChild(pid_t pid) : pid_(pid) {}
  ~SpawnedChild() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      int ignored = 0;
      while (::waitpid(pid_, &ignored, 0) < 0 && errno == EINTR) {
      }
    }
  }
  SpawnedChild(const SpawnedChild&) = delete;
  SpawnedChild& operator=(const SpawnedChild&) = delete;
  SpawnedChild(SpawnedChild&&) = delete;
  SpawnedChild& operator=(SpawnedChild&&) = delete;

  // The wait status, or the errno of a failed wait.
  Result<int> wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) {
        const int error = errno;
        reaped_ = error == ECHILD;  // nothing left to reap
        return Error::os("wait for child " + std::to_string(pid_), error);
      }
    }
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

class SpawnFileActions {
 public:
  SpawnFileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  SpawnFileActions(SpawnFileActions&&) = delete;
  SpawnFileActions& operator=(SpawnFileActions&&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  SpawnAttributes(SpawnAttributes&&) = delete;
  SpawnAttributes& operator=(SpawnAttributes&&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

// Reads `fd` to its end. A stream whose reading fails counts as empty.
void drain(int fd, std::string* sink) {
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      sink->append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0) {
        sink->clear();
      }
      return;
    }
  }
}

// Writes all of `bytes` to `fd`. A child that exits without reading makes the write fail with
// EPIPE; that is no error of the run. SIGPIPE is blocked on this thread only, so the write returns
// the error instead of ending the test process; the pending signal dies with the thread.
void feed(int fd, std::string_view bytes) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// Runs `job` and keeps what it threw, so a helper thread's fault reaches the case.
template <typename Job>
std::thread start_helper(std::exception_ptr* fault, Job job) {
  return std::thread([fault, job = std::move(job)]() mutable {
    try {
      job();
    } catch (...) {
      *fault = std::current_exception();
    }
  });
}

std::string describe(const std::exception_ptr& fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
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

std::string_view name_of(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

}  // namespace

Command::Command(std::vector<std::string> argv) : argv_(std::move(argv)) {}

Command& Command::arg(std::string argument) {
  argv_.push_back(std::move(argument));
  return *this;
}

Command& Command::set_env(std::string name, std::string value) {
  env_changes_.push_back(EnvChange{std::move(name), std::move(value)});
  return *this;
}

Command& Command::remove_env(std::string name) {
  env_changes_.push_back(EnvChange{std::move(name), std::nullopt});
  return *this;
}

Command& Command::payload(std::string bytes) {
  payload_ = std::move(bytes);
  return *this;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

std::vector<std::string> apply_env_changes(const std::vector<std::string>& base,
                                           const std::vector<EnvChange>& changes) {
  std::vector<std::string> entries = base;
  for (const EnvChange& change : changes) {
    std::erase_if(entries, [&](const std::string& entry) { return name_of(entry) == change.name; });
    if (change.value.has_value()) {
      entries.push_back(change.name + "=" + *change.value);
    }
  }
  return entries;
}

Result<Output> Command::run() const {
  if (argv_.empty()) {
    return Error::internal("command without a program");
  }
  std::vector<std::string> arguments = argv_;
  std::vector<std::string> environment = apply_env_changes(current_environment(), env_changes_);
  std::vector<char*> argv = c_strings(arguments);
  std::vector<char*> envp = c_strings(environment);

  Result<Pipe> in = make_pipe("standard input");
  if (!in.ok()) {
    return in.error();
  }
  Result<Pipe> out = make_pipe("standard output");
  if (!out.ok()) {
    return out.error();
  }
  Result<Pipe> err = make_pipe("standard error");
  if (!err.ok()) {
    return err.error();
  }

  SpawnFileActions actions;
  ::posix_spawn_file_actions_adddup2(actions.get(), in.value().read_end.get(), STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(actions.get(), out.value().write_end.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(actions.get(), err.value().write_end.get(), STDERR_FILENO);

  // The test process ignores SIGPIPE and its threads may block signals; the child starts clean.
  SpawnAttributes attributes;
  sigset_t signals;
  sigemptyset(&signals);
  ::posix_spawnattr_setsigmask(attributes.get(), &signals);
  sigaddset(&signals, SIGPIPE);
  ::posix_spawnattr_setsigdefault(attributes.get(), &signals);
  ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const bool search_path = argv_[0].find('/') == std::string::npos;
  const int spawn_error =
      search_path
          ? ::posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), envp.data())
          : ::posix_spawn(&pid, argv[0], actions.get(), attributes.get(), argv.data(), envp.data());
  if (spawn_error != 0) {
    return Error::os("start " + argv_[0], spawn_error);
  }
  SpawnedChild child(pid);

  // The child holds its own copies now; ours must go so the streams can end.
  in.value().read_end.reset();
  out.value().write_end.reset();
  err.value().write_end.reset();

  Output output;
  std::exception_ptr writer_fault;
  std::exception_ptr stdout_fault;
  std::exception_ptr stderr_fault;
  std::thread writer;
  std::thread stdout_reader;
  std::thread stderr_reader;
  try {
    if (payload_.has_value()) {
      writer = start_helper(&writer_fault,
                            [fd = in.value().write_end.get(), this] { feed(fd, *payload_); });
    } else {
      in.value().write_end.reset();  // the child sees the end of its input at once
    }
    stdout_reader = start_helper(&stdout_fault, [fd = out.value().read_end.get(), &output] {
      drain(fd, &output.stdout_bytes);
    });
    stderr_reader = start_helper(&stderr_fault, [fd = err.value().read_end.get(), &output] {
      drain(fd, &output.stderr_bytes);
    });
  } catch (const std::exception& e) {
    // Killing the child ends its streams and makes a pending payload write fail, so the helpers
    // already started can be joined; their descriptors close after that.
    ::kill(pid, SIGKILL);
    for (std::thread* helper : {&writer, &stdout_reader, &stderr_reader}) {
      if (helper->joinable()) {
        helper->join();
      }
    }
    return Error::internal(std::string("start helper thread: ") + e.what());
  }

  if (writer.joinable()) {
    writer.join();
  }
  in.value().write_end.reset();
  Result<int> wait_status = child.wait();
  if (!wait_status.ok()) {
    ::kill(pid, SIGKILL);  // so its streams end and the readers can be joined
  }
  // The streams end once every holder of their writing ends is gone, the child at the latest.
  stdout_reader.join();
  stderr_reader.join();
  if (!wait_status.ok()) {
    return wait_status.error();
  }
  for (const std::exception_ptr& fault : {writer_fault, stdout_fault, stderr_fault}) {
    if (fault) {
      return Error::internal("child run helper thread failed: " + describe(fault));
    }
  }
  output.status = ExitStatus::from_wait_status(wait_status.value());
  return output;
}

}  // namespace support
