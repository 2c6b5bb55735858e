#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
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

// The payload still to be written to the child's standard input, and both output streams still
// open. Descriptors close as their streams end.
struct Streams {
  UniqueFd input;
  std::string_view payload;
  UniqueFd output;
  UniqueFd error;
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

// Writes what the pipe takes of the payload; closes the input when all is written or when the
// child no longer reads (EPIPE: a child that exits without reading is no error of the run).
void write_some(Streams& streams) {
  const ssize_t n = ::write(streams.input.get(), streams.payload.data(), streams.payload.size());
  if (n > 0) {
    streams.payload.remove_prefix(static_cast<std::size_t>(n));
  } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
    return;
  } else {
    streams.payload = {};
  }
  if (streams.payload.empty()) {
    streams.input.reset();  // the child sees the end of its input
  }
}

// Blocks SIGPIPE on this thread while the child runs, so a child that stops reading makes
// the write fail with EPIPE instead of ending the test process; a SIGPIPE raised meanwhile is
// taken off this thread before the old mask returns.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
  }
  ~SigpipeBlock() {
    const timespec no_wait{};
    while (::sigtimedwait(&pipe_only_, nullptr, &no_wait) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  SigpipeBlock(SigpipeBlock&&) = delete;
  SigpipeBlock& operator=(SigpipeBlock&&) = delete;

 private:
  sigset_t pipe_only_{};
  sigset_t previous_{};
};

// Feeds the payload and drains both output streams together on this thread, until the child
// has read its input (or stopped reading) and closed both outputs. Draining both at once keeps a
// child that fills one pipe while the other waits from blocking for ever. An error when the
// streams could not be watched.
std::optional<Error> pump(Streams& streams, Output* output) {
  const SigpipeBlock sigpipe_blocked;
  while (streams.input.valid() || streams.output.valid() || streams.error.valid()) {
    // A closed stream's descriptor is -1, which poll passes over.
    std::array<pollfd, 3> watched{{{streams.input.get(), POLLOUT, 0},
                                   {streams.output.get(), POLLIN, 0},
                                   {streams.error.get(), POLLIN, 0}}};
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Error::os("wait for the child's streams", errno);
    }
    if (watched[0].revents != 0) {
      write_some(streams);
    }
    if (watched[1].revents != 0) {
      read_some(streams.output, &output->stdout_bytes);
    }
    if (watched[2].revents != 0) {
      read_some(streams.error, &output->stderr_bytes);
    }
  }
  return std::nullopt;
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

  // Only our end of the input pipe is non-blocking: a write must never wait for a child that has
  // stopped reading while its output streams need draining.
  UniqueFd input = std::move(in.value().write_end);
  if (payload_.has_value() && !payload_->empty()) {
    if (::fcntl(input.get(), F_SETFL, ::fcntl(input.get(), F_GETFL) | O_NONBLOCK) != 0) {
      return Error::os("make the payload pipe non-blocking", errno);
    }
  } else {
    input.reset();  // the child sees the end of its input at once
  }
  Streams streams{std::move(input), payload_.has_value() ? std::string_view(*payload_) : "",
                  std::move(out.value().read_end), std::move(err.value().read_end)};
  Output output;
  if (std::optional<Error> failed = pump(streams, &output)) {
    return *std::move(failed);
  }
  Result<int> wait_status = child.wait();
  if (!wait_status.ok()) {
    return wait_status.error();
  }
  output.status = ExitStatus::from_wait_status(wait_status.value());
  return output;
}

}  // namespace support
