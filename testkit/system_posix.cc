// The test kit's room on POSIX systems (Linux, macOS). Linux-only calls stand behind
// TESTKIT_SYSTEM_LINUX, each with a portable path beside it; a PROJECT_PORTABLE_POSIX build takes
// the portable paths on Linux too, so they are built and tested here. Finding the program's own
// path has no portable form: each system keeps its own way.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__) && !defined(PROJECT_PORTABLE_POSIX)
#define TESTKIT_SYSTEM_LINUX 1
#include <sys/prctl.h>
#endif
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "testkit/live_resources.h"
#include "testkit/payload_writer.h"
#include "testkit/system.h"
#include "testkit/text.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace testkit::sys {

const bool kPeakMemoryNeedsLauncher = true;

std::string error_text(int code) {
  return std::strerror(code);  // NOLINT(concurrency-mt-unsafe): glibc returns a fixed table entry
}

// --- The process and its environment
// --------------------------------------------------------------

ProcessId current_process_id() {
  return ::getpid();
}

std::vector<std::string> environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe): callers hold
                                                  // the environment lock
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

Result<void> set_env(const std::string& name, const std::string& value) {
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) {  // NOLINT(concurrency-mt-unsafe)
    return Error::os("set " + name, errno);
  }
  return {};
}

Result<void> unset_env(const std::string& name) {
  if (::unsetenv(name.c_str()) != 0) {  // NOLINT(concurrency-mt-unsafe)
    return Error::os("remove " + name, errno);
  }
  return {};
}

void use_binary_standard_streams() {}  // POSIX streams never translate

std::filesystem::path own_executable() {
#if defined(__linux__)
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self;
#elif defined(__APPLE__)
  std::array<char, 4096> buffer{};
  auto size = static_cast<std::uint32_t>(buffer.size());
  if (::_NSGetExecutablePath(buffer.data(), &size) != 0) {
    return {};
  }
  std::error_code error;
  std::filesystem::path self = std::filesystem::canonical(buffer.data(), error);
  return error ? std::filesystem::path() : self;
#else
  return {};
#endif
}

namespace {

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Runs on its own thread for the life of the program. Cleaning up here, and not in a handler,
// lets it take locks and touch the file system safely.
[[noreturn]] void wait_for_stop(sigset_t set, void (*clean_up)()) {
  int signal_number = 0;
  while (::sigwait(&set, &signal_number) != 0) {
  }
  clean_up();
  // Die by the signal itself, so the parent sees what stopped the program.
  ::signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::raise(signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal_number);  // not reached unless the signal could not end the program
}

}  // namespace

void watch_stop_requests(void (*clean_up)()) {
  // Blocked here, so every thread started later has them blocked too and only the waiting
  // thread takes them.
  const sigset_t set = stop_signal_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(wait_for_stop, set, clean_up).detach();
}

// --- Files and directories
// ------------------------------------------------------------------------

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  const base::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                                   0644));  // NOLINT(cppcoreguidelines-pro-type-vararg)
  if (!file.valid()) {
    return Error::os("open " + path.string(), errno);
  }
  while (!bytes.empty()) {
    const ssize_t n = ::write(file.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return Error::os("write " + path.string(), errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  const base::UniqueFd file(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC));  // NOLINT(cppcoreguidelines-pro-type-vararg)
  if (!file.valid()) {
    return Error::os("read " + path.string(), errno);
  }
  std::string bytes;
  std::array<char, 8192> buffer{};
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n > 0) {
      bytes.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0) {
      return bytes;
    } else if (errno != EINTR) {
      return Error::os("read " + path.string(), errno);  // e.g. a directory
    }
  }
}

bool is_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::filesystem::path default_temp_root() {
  return "/tmp";
}

Result<std::filesystem::path> make_unique_directory(const std::filesystem::path& stem) {
  std::string name = stem.native() + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) {  // mode 0700
    return Error::os("create temporary directory " + name, errno);
  }
  return std::filesystem::path(std::move(name));
}

// --- Processes
// ------------------------------------------------------------------------------------

std::string signal_name(int signal_number) {
#if defined(__GLIBC__) && defined(TESTKIT_SYSTEM_LINUX)
  const char* abbrev = sigabbrev_np(signal_number);
  return abbrev != nullptr ? std::string("SIG") + abbrev : "?";
#else
  constexpr std::array<std::pair<int, const char*>, 16> kNames{{
      {SIGHUP, "SIGHUP"},
      {SIGINT, "SIGINT"},
      {SIGQUIT, "SIGQUIT"},
      {SIGILL, "SIGILL"},
      {SIGTRAP, "SIGTRAP"},
      {SIGABRT, "SIGABRT"},
      {SIGBUS, "SIGBUS"},
      {SIGFPE, "SIGFPE"},
      {SIGKILL, "SIGKILL"},
      {SIGUSR1, "SIGUSR1"},
      {SIGSEGV, "SIGSEGV"},
      {SIGUSR2, "SIGUSR2"},
      {SIGPIPE, "SIGPIPE"},
      {SIGALRM, "SIGALRM"},
      {SIGTERM, "SIGTERM"},
      {SIGXCPU, "SIGXCPU"},
  }};
  for (const auto& [number, name] : kNames) {
    if (number == signal_number) {
      return name;
    }
  }
  return "?";
#endif
}

void kill_group(GroupId group) noexcept {
  ::kill(-static_cast<pid_t>(group), SIGKILL);
}

bool has_ended(ProcessId pid) {
#if defined(TESTKIT_SYSTEM_LINUX)
  const Result<std::string> read = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!read.ok()) {
    return true;
  }
  const std::string* stat = &read.value();
  // "PID (NAME) STATE ...": the name may hold anything, so the state follows the last ')'.
  const std::size_t end_of_name = stat->rfind(')');
  return end_of_name != std::string::npos && stat->compare(end_of_name, 4, ") Z ") == 0;
#else
  // Without /proc an unreaped process still counts as running.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
#endif
}

// --- The payload writer
// ---------------------------------------------------------------------------

namespace {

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
#if defined(TESTKIT_SYSTEM_LINUX)
    const timespec no_wait{};
    while (::sigtimedwait(&pipe_only_, nullptr, &no_wait) > 0) {
    }
#else
    // No sigtimedwait: take a pending SIGPIPE with sigwait, which returns at once for it.
    sigset_t pending;
    while (::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      int taken = 0;
      ::sigwait(&pipe_only_, &taken);
    }
#endif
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

}  // namespace

}  // namespace testkit::sys

namespace testkit {

Result<PayloadWriter> PayloadWriter::over(base::UniqueFd pipe, std::string bytes) {
  PayloadWriter writer;
  if (!pipe.valid() || bytes.empty()) {
    return writer;  // `pipe` closes here
  }
  const int flags = ::fcntl(pipe.get(), F_GETFL);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  if (flags < 0 || ::fcntl(pipe.get(), F_SETFL, flags | O_NONBLOCK) != 0) {  // NOLINT(*-vararg)
    return Error::os("make the payload pipe non-blocking", errno);
  }
  writer.pipe_ = std::move(pipe);
  writer.bytes_ = std::move(bytes);
  return writer;
}

Result<void> PayloadWriter::write_some() {
  if (done()) {
    return {};
  }
  ssize_t n = 0;
  int error = 0;
  {
    const sys::SigpipeBlock sigpipe_blocked;
    n = ::write(pipe_.get(), bytes_.data() + written_, bytes_.size() - written_);
    error = errno;
  }
  if (n > 0) {
    written_ += static_cast<std::size_t>(n);
  } else if (n < 0 && error != EAGAIN && error != EINTR) {
    pipe_.reset();
    if (error != EPIPE) {
      return Error::os("write the payload to the child's standard input", error);
    }
  }
  if (written_ == bytes_.size()) {
    pipe_.reset();
  }
  return {};
}

ExitStatus ExitStatus::from_wait_status(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    return killed_by(WTERMSIG(wait_status));
  }
  return WIFEXITED(wait_status) ? exited(WEXITSTATUS(wait_status)) : ExitStatus(-1, std::nullopt);
}

}  // namespace testkit

namespace testkit::sys {

// --- Children
// -------------------------------------------------------------------------------------

namespace {

constexpr int kExecFailed = 127;

struct Pipe {
  base::UniqueFd read_end;
  base::UniqueFd write_end;
};

// Both ends close on exec, so no other child started meanwhile inherits them; the child gets its
// own copies through dup2, which clears the flag.
Result<Pipe> make_pipe(const char* what) {
  std::array<int, 2> fds{};
#if defined(TESTKIT_SYSTEM_LINUX)
  const int made = ::pipe2(fds.data(), O_CLOEXEC);
#else
  // Without pipe2 the flag comes a moment later; every fork here holds the live lock, so none
  // can fall in between.
  const std::unique_lock<std::mutex> held = live::lock();
  const int made = ::pipe(fds.data());
  for (const int fd : fds) {
    if (made == 0) {
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // NOLINT(cppcoreguidelines-pro-type-vararg)
    }
  }
#endif
  if (made != 0) {
    return Error::os(std::string("create pipe for ") + what, errno);
  }
  return Pipe{base::UniqueFd(fds[0]), base::UniqueFd(fds[1])};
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

// What the child does between its start and exec. Only async-signal-safe calls that write no
// memory but their own stack: the test program may have other threads, whose locks the child may
// find held, and on Linux the child shares the test program's memory until it execs.
struct ChildSetup {
  const char* path;
  char* const* argv;
  char* const* envp;
  int stdin_fd;     // -1: keep the starter's
  int stdout_fd;    // -1: keep the starter's
  int stderr_fd;    // -1: keep the starter's
  int report_fd;    // receives errno when exec fails
  int kept_fd;      // -1, or one more descriptor the program keeps (the launcher's report)
  int go_fd;        // -1, or where the child waits for its group's watch to be armed
  int go_write_fd;  // the other end of that pipe, the child's copy of which it closes
  pid_t starter;
  bool detached;
};

void put_on(int fd, int target) {
  if (fd < 0) {
    return;
  }
  if (fd == target) {
    ::fcntl(fd, F_SETFD, 0);  // NOLINT(*-vararg): dup2 onto itself would leave close-on-exec set
  } else {
    ::dup2(fd, target);
  }
}

void reset_signals() {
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
}

[[noreturn]] void become_child(const ChildSetup& setup) {
  if (!setup.detached) {
    ::setpgid(0, 0);
#if defined(TESTKIT_SYSTEM_LINUX)
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != setup.starter) {
      ::_exit(kExecFailed);  // the starter died before the death signal was armed
    }
#else
    // Nothing runs before the watch holds the group: should the starter die first, the end of
    // the pipe comes without the byte.
    ::close(setup.go_write_fd);
    char go = 0;
    ssize_t got = 0;
    do {
      got = ::read(setup.go_fd, &go, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) {
      ::_exit(kExecFailed);
    }
#endif
  }
  put_on(setup.stdin_fd, STDIN_FILENO);
  put_on(setup.stdout_fd, STDOUT_FILENO);
  put_on(setup.stderr_fd, STDERR_FILENO);
  if (setup.kept_fd >= 0) {
    ::fcntl(setup.kept_fd, F_SETFD, 0);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  }
  reset_signals();
  ::execve(setup.path, setup.argv, setup.envp);
  const int error = errno;
  [[maybe_unused]] const ssize_t ignored = ::write(setup.report_fd, &error, sizeof error);
  ::_exit(kExecFailed);
}

// The errno the child reported before exec failed, or nothing when exec succeeded (the report
// pipe closed on exec without a word).
std::optional<int> exec_failure(const base::UniqueFd& report) {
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
void read_some(base::UniqueFd& fd, std::string* sink) {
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
void kill_listed_group(pid_t group, Listing listing) noexcept {
  const std::unique_lock<std::mutex> held = live::lock();
  kill_group(group);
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

// What ties a child's group to the test program where the kernel cannot (no parent-death
// signal): a watcher, forked from the test program, that joins the group and waits on a pipe
// whose write end only the test program holds. However the program ends, that end closes and the
// watcher kills the group, itself with it. As a member it also keeps the group's id from being
// reused while it watches. Ending the watch closes the end, so call it once the group is done
// with; it reaps the watcher. Empty (and never armed) on Linux. Outside the unnamed namespace,
// since Child::State holds one.
}  // namespace

struct GroupWatch {
  pid_t watcher = -1;
  base::UniqueFd lifeline;  // our end; the watcher reads the other

  GroupWatch() = default;
  GroupWatch(GroupWatch&& other) noexcept
      : watcher(std::exchange(other.watcher, -1)), lifeline(std::move(other.lifeline)) {}
  GroupWatch& operator=(GroupWatch&& other) noexcept {
    end();
    watcher = std::exchange(other.watcher, -1);
    lifeline = std::move(other.lifeline);
    return *this;
  }
  GroupWatch(const GroupWatch&) = delete;
  GroupWatch& operator=(const GroupWatch&) = delete;
  ~GroupWatch() { end(); }

  void end() noexcept {
    lifeline.reset();
    if (watcher > 0) {
      reap_pid(std::exchange(watcher, -1));
    }
  }
};

namespace {

// The descriptors a child starts with, and the pipe on which it reports a failed exec. Each pipe
// has the child's end and ours; a detached child keeps the starter's streams and gets only the
// report.
struct ChildStreams {
  Pipe input;
  Pipe output;
  base::UniqueFd output_file;  // instead of `output` when standard output goes to a file
  Pipe error;
  Pipe report;
  Pipe measure;   // a measured run's: the launcher writes, we read
  Pipe lifeline;  // the group watch's pipe, where the platform needs one
  Pipe go;        // tells the child that the watch is armed
  GroupWatch watch;

  // Once the child holds its own copies, ours must go so that its streams can end.
  void close_childs_ends() {
    lifeline.read_end.reset();
    go.read_end.reset();
    input.read_end.reset();
    output.write_end.reset();
    output_file.reset();
    error.write_end.reset();
    report.write_end.reset();
    measure.write_end.reset();
  }
};

Result<void> open_output(const std::optional<std::filesystem::path>& stdout_file,
                         ChildStreams& streams) {
  if (!stdout_file.has_value()) {
    Result<Pipe> made = make_pipe("standard output");
    if (!made.ok()) {
      return made.error();
    }
    streams.output = std::move(made.value());
    return {};
  }
  // No controlling terminal is taken on when the file is a terminal.
  streams.output_file = base::UniqueFd(::open(stdout_file->c_str(),
                                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY,
                                              0644));  // NOLINT(cppcoreguidelines-pro-type-vararg)
  if (!streams.output_file.valid()) {
    return Error::os("open " + stdout_file->string() + " for standard output", errno);
  }
  return {};
}

Result<ChildStreams> open_streams(const ChildLaunch& launch) {
  ChildStreams streams;
  std::vector<std::pair<Pipe*, const char*>> wanted = {{&streams.report, "the start report"}};
  if (!launch.detached) {
    wanted.emplace_back(&streams.input, "standard input");
    wanted.emplace_back(&streams.error, "standard error");
    if (Result<void> output = open_output(launch.stdout_file, streams); !output.ok()) {
      return output.error();
    }
  }
  if (launch.measured && launch.launcher.has_value()) {
    wanted.emplace_back(&streams.measure, "the peak memory report");
  }
#if !defined(TESTKIT_SYSTEM_LINUX)
  if (!launch.detached) {
    wanted.emplace_back(&streams.lifeline, "the group watch");
    wanted.emplace_back(&streams.go, "the start of the group watch");
  }
#endif
  for (auto [pipe, what] : wanted) {
    Result<Pipe> made = make_pipe(what);
    if (!made.ok()) {
      return made.error();
    }
    *pipe = std::move(made.value());
  }
  return streams;
}

#if !defined(TESTKIT_SYSTEM_LINUX)
// The watcher's life between fork and its end: async-signal-safe calls only, as in the child. It
// keeps no descriptor but its end of the lifeline, so it holds no other child's pipe open.
[[noreturn]] void watch_group(pid_t group, int lifeline, int open_max) {
  if (::setpgid(0, group) != 0) {
    ::_exit(0);  // the group is gone already: nothing to watch
  }
  for (int fd = 0; fd < open_max; ++fd) {
    if (fd != lifeline) {
      ::close(fd);
    }
  }
  reset_signals();
  char byte = 0;
  while (::read(lifeline, &byte, 1) < 0 && errno == EINTR) {
  }
  ::kill(0, SIGKILL);
  ::_exit(0);  // not reached: the watcher is in the group it kills
}

// Forks the watcher of `group` (the live lock held, so the group cannot be reaped meanwhile).
// When none can be started, the child's group is killed and reaped, and the error says so.
Result<void> arm_watch(pid_t group, ChildStreams& streams, const std::string& program) {
  const long open_max = ::sysconf(_SC_OPEN_MAX);
  const int limit = open_max > 0 && open_max < (1L << 20) ? static_cast<int>(open_max) : 1 << 20;
  const pid_t watcher = ::fork();
  if (watcher == 0) {
    watch_group(group, streams.lifeline.read_end.get(), limit);
  }
  if (watcher < 0) {
    const int error = errno;
    kill_group(group);
    reap_pid(group);
    return Error::os("start a watcher for " + program, error);
  }
  streams.watch.watcher = watcher;
  streams.watch.lifeline = std::move(streams.lifeline.write_end);
  // Under the live lock still, so no other child is forked holding a copy of the go pipe.
  const char go = 'g';
  while (::write(streams.go.write_end.get(), &go, 1) < 0 && errno == EINTR) {
  }
  streams.go.write_end.reset();
  return {};
}
#endif

// A new process that becomes `setup`'s program, or -1 with errno set. fork() would copy the page
// tables of the whole test program, which is large and has many threads, and every start waits
// for that copy under the live lock; on Linux the child borrows our memory until its exec instead
// (vfork), which only works because become_child makes nothing but system calls and every signal
// stays blocked until it has put the default handlers back, so none of ours runs in the child.
// Elsewhere the child waits for its group's watcher, which we start after it: fork it is.
pid_t start_process(const ChildSetup& setup) {
#if defined(TESTKIT_SYSTEM_LINUX)
  sigset_t all;
  sigfillset(&all);
  sigset_t before;
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  // posix_spawn cannot arm the parent-death signal, which every child here needs.
  const pid_t pid = ::vfork();  // NOLINT(clang-analyzer-security.insecureAPI.vfork)
  if (pid == 0) {
    become_child(setup);  // NOLINT(clang-analyzer-unix.Vfork): system calls only, then exec
  }
  const int error = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return pid;
#else
  const pid_t pid = ::fork();
  if (pid == 0) {
    become_child(setup);
  }
  return pid;
#endif
}

// Starts the child, which becomes `setup`'s program. It is on the live list before the stop
// thread can look again.
Result<pid_t> fork_child(const ChildSetup& setup, [[maybe_unused]] ChildStreams& streams,
                         const std::string& program) {
  const std::unique_lock<std::mutex> held = live::lock();
  const pid_t pid = start_process(setup);
  if (pid < 0) {
    return Error::os("start " + program, errno);
  }
  if (!setup.detached) {
    ::setpgid(pid, pid);  // also here, so the group exists before anyone signals it
#if !defined(TESTKIT_SYSTEM_LINUX)
    if (Result<void> armed = arm_watch(pid, streams, program); !armed.ok()) {
      return armed.error();
    }
#endif
    live::add_group(pid);
  }
  return pid;
}

// Starts `path` with `argv` and `environment` on `streams`, and closes the child's ends of them
// here. The child's process id once its exec has succeeded; when the exec failed, the child is
// reaped and the error is the exec's.
Result<pid_t> spawn(const std::string& path, std::vector<std::string> argv,
                    std::vector<std::string> environment, ChildStreams& streams, bool detached,
                    const std::string& program) {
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
      streams.go.read_end.get(),
      streams.go.write_end.get(),
      ::getpid(),
      detached,
  };
  const Result<pid_t> forked = fork_child(setup, streams, program);
  if (!forked.ok()) {
    return forked.error();
  }
  streams.close_childs_ends();
  if (const std::optional<int> failed = exec_failure(streams.report.read_end)) {
    if (!detached) {
      kill_listed_group(forked.value(), Listing::kForget);
    }
    reap_pid(forked.value());
    return Error::os("start " + program, *failed);
  }
  return forked.value();
}

// One line of the launcher's report, without its line end; empty when it ended without one.
std::string read_report_line(const base::UniqueFd& report) {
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
Result<void> await_launch(pid_t launcher, const base::UniqueFd& report,
                          const std::string& program) {
  const std::string line = read_report_line(report);
  if (line == "started") {
    return {};
  }
  kill_listed_group(launcher, Listing::kForget);
  reap_pid(launcher);
  if (const std::optional<long> error = report_value(line, "exec-failed")) {
    return Error::os("start " + program, static_cast<int>(*error));
  }
  return Error::internal("peak_memory_launcher ended before starting " + program);
}

}  // namespace

struct Child::State {
  pid_t pid = -1;  // -1 once reaped
  bool detached = false;
  PayloadWriter input;
  base::UniqueFd output;
  base::UniqueFd error;
  // The launcher's report of a measured run; not valid otherwise.
  base::UniqueFd measure_report;
  std::optional<long> peak_kib;
  GroupWatch watch;

  // How long a poll may wait for the streams: -1 without a deadline, nothing once it has passed.
  static std::optional<int> poll_timeout_ms(Deadline deadline) {
    if (!deadline.has_value()) {
      return -1;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? std::optional<int>(static_cast<int>(left.count())) : std::nullopt;
  }
};

Result<Child> Child::start(const ChildLaunch& launch, std::string payload) {
  Result<ChildStreams> opened = open_streams(launch);
  if (!opened.ok()) {
    return opened.error();
  }
  ChildStreams& streams = opened.value();
  std::string exec_path = launch.path;
  std::vector<std::string> argv = launch.argv;
  if (streams.measure.write_end.valid()) {
    argv.insert(argv.begin(), {launch.launcher->string(),
                               std::to_string(streams.measure.write_end.get()), exec_path});
    exec_path = launch.launcher->string();
  }
  const Result<pid_t> spawned = spawn(exec_path, std::move(argv), launch.environment, streams,
                                      launch.detached, launch.argv[0]);
  if (!spawned.ok()) {
    return spawned.error();
  }
  auto state = std::make_unique<State>();
  state->pid = spawned.value();
  state->detached = launch.detached;
  state->watch = std::move(streams.watch);
  Child child(std::move(state));  // from here on its destructor ends the child on every error
  if (streams.measure.read_end.valid()) {
    if (Result<void> launched =
            await_launch(child.state_->pid, streams.measure.read_end, launch.argv[0]);
        !launched.ok()) {
      child.state_->pid = -1;  // reaped already
      return launched.error();
    }
  }
  child.state_->measure_report = std::move(streams.measure.read_end);
  child.state_->output = std::move(streams.output.read_end);
  child.state_->error = std::move(streams.error.read_end);
  Result<PayloadWriter> input =
      PayloadWriter::over(std::move(streams.input.write_end), std::move(payload));
  if (!input.ok()) {
    return input.error();
  }
  child.state_->input = std::move(input.value());
  // What the pipe takes now goes at once, so children started together run together even
  // before anyone waits for them.
  if (Result<void> written = child.state_->input.write_some(); !written.ok()) {
    return written.error();
  }
  return child;
}

Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}
Child::Child(Child&& other) noexcept = default;

Child::~Child() {
  if (state_ != nullptr && state_->pid > 0 && !state_->detached) {
    reap();
  }
}

ProcessId Child::id() const {
  return state_ != nullptr ? state_->pid : -1;
}

bool Child::running() const {
  return state_ != nullptr && state_->pid > 0;
}

Result<bool> Child::exchange(std::string& out, std::string& err, Deadline deadline) {
  State& s = *state_;
  bool timed_out = false;
  while (!s.input.done() || s.output.valid() || s.error.valid()) {
    const std::optional<int> timeout_ms = State::poll_timeout_ms(deadline);
    if (!timeout_ms.has_value()) {
      timed_out = true;
      kill_listed_group(s.pid, Listing::kKeep);
      break;
    }
    // A closed stream's descriptor is -1, which poll passes over.
    std::array<pollfd, 3> watched{
        {{s.input.fd(), POLLOUT, 0}, {s.output.get(), POLLIN, 0}, {s.error.get(), POLLIN, 0}}};
    if (::poll(watched.data(), watched.size(), *timeout_ms) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Error::os("watch the child's streams", errno);
    }
    if (watched[0].revents != 0) {
      if (Result<void> written = s.input.write_some(); !written.ok()) {
        return written.error();
      }
    }
    if (watched[1].revents != 0) {
      read_some(s.output, &out);
    }
    if (watched[2].revents != 0) {
      read_some(s.error, &err);
    }
  }
  s.input = PayloadWriter();
  s.output.reset();
  s.error.reset();
  return timed_out;
}

Result<bool> Child::await_exit(Deadline deadline) {
  State& s = *state_;
  bool timed_out = false;
  while (true) {
    siginfo_t info{};
    const int flags = WEXITED | WNOWAIT | (deadline.has_value() ? WNOHANG : 0);
    if (::waitid(P_PID, static_cast<id_t>(s.pid), &info, flags) != 0) {
      if (errno == EINTR) {
        continue;
      }
      const int error = errno;
      std::string what = "wait for child " + std::to_string(s.pid);
      s.pid = error == ECHILD ? -1 : s.pid;  // nothing left to reap
      return Error::os(std::move(what), error);
    }
    if (info.si_pid != 0) {
      return timed_out;
    }
    if (std::chrono::steady_clock::now() >= *deadline && !timed_out) {
      timed_out = true;
      kill_listed_group(s.pid, Listing::kKeep);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

ExitStatus Child::reap() noexcept {
  State& s = *state_;
  if (!s.detached) {
    kill_listed_group(s.pid, Listing::kForget);  // whatever the child left running in its group
  }
  const int wait_status = reap_pid(std::exchange(s.pid, -1));
  s.watch.end();
  if (s.measure_report.valid()) {
    // The launcher is gone, so what it wrote is all there is; nothing when it was killed first.
    for (std::string line = read_report_line(s.measure_report); !line.empty();
         line = read_report_line(s.measure_report)) {
      s.peak_kib = report_value(line, "peak-kib");
    }
    s.measure_report.reset();
  }
  return ExitStatus::from_wait_status(wait_status);
}

std::optional<long> Child::peak_kib() const {
  return state_->peak_kib;
}

}  // namespace testkit::sys
