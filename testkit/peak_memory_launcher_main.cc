// peak_memory_launcher REPORT_FD PATH ARGV0 [ARG...]
//
// Runs PATH with ARGV0 ARG... as its arguments and reports the peak resident memory of that
// process alone. A child forked straight from a test program cannot be measured so: on Linux its
// ru_maxrss also counts every page it shared with the test program until its exec, so the figure
// grows with the test program's size and threads. This program is small and built without any
// sanitizer, so what its child shares with it before exec is small and the same on every run.
//
// The child gets this process's standard streams, environment, signal mask and process group
// unchanged; on Linux it is killed when this process dies (elsewhere it goes with the process
// group, which the test program kills and ties to its own life), and the common ways to end a
// process (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM) sent to this process are
// passed on to it. On REPORT_FD (closed for the child) one line goes out once the child's exec
// succeeded, "started", or failed, "exec-failed <errno>" (then the exit status is 127); and when
// the child has ended, "peak-kib <its ru_maxrss in KiB>". This process then ends as the child did:
// with its exit code, or by its signal (without a core file of its own).
//
// Only plain system calls here: no allocation, no streams, nothing that a sanitizer or a large
// runtime would add to what the child starts with.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// Linux-only calls have a portable path beside them; a PROJECT_PORTABLE_POSIX build takes it on
// Linux too, so it is built and tested here.
#if defined(__linux__) && !defined(PROJECT_PORTABLE_POSIX)
#define LAUNCHER_LINUX 1
#include <sys/prctl.h>
#endif

namespace {

constexpr int kUsage = 2;
constexpr int kExecFailed = 127;
constexpr int kForwarded[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

volatile sig_atomic_t child_pid = 0;

void pass_on(int signal_number) {
  if (child_pid > 0) {
    ::kill(static_cast<pid_t>(child_pid), signal_number);
  }
}

void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;  // no one reads the report any more; the exit status still tells
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void report(int fd, const char* word, long value, bool with_value) {
  char line[64];
  const int length = with_value ? ::snprintf(line, sizeof line, "%s %ld\n", word, value)
                                : ::snprintf(line, sizeof line, "%s\n", word);
  if (length > 0) {
    write_all(fd, line, static_cast<size_t>(length));
  }
}

bool parse_fd(const char* text, int* fd) {
  char* end = nullptr;
  errno = 0;
  const long value = ::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 1 << 20) {
    return false;
  }
  *fd = static_cast<int>(value);
  return ::fcntl(*fd, F_GETFD) >= 0;
}

sigset_t forwarded_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kForwarded) {
    sigaddset(&set, signal_number);
  }
  return set;
}

void set_forwarded_action(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kForwarded) {
    ::sigaction(signal_number, &action, nullptr);
  }
}

// In the forked child: armed to die with the launcher (where the kernel can), signals as the
// launcher got them, then the command. Returns only when the exec failed, having told
// `exec_report` why.
[[noreturn]] void become_command([[maybe_unused]] pid_t launcher, const sigset_t& mask,
                                 int exec_report, const char* path, char* const* argv) {
#if defined(LAUNCHER_LINUX)
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != launcher) {
    ::_exit(kExecFailed);  // the launcher died before the death signal was armed
  }
#endif
  set_forwarded_action(SIG_DFL);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  ::execv(path, argv);
  const int error = errno;
  write_all(exec_report, reinterpret_cast<const char*>(&error), sizeof error);
  ::_exit(kExecFailed);
}

// The errno the child sent before its exec failed; 0 when the exec succeeded.
int exec_error(int exec_report) {
  int error = 0;
  ssize_t n = 0;
  do {
    n = ::read(exec_report, &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

[[noreturn]] void end_as(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    const int signal_number = WTERMSIG(wait_status);
    const struct rlimit no_core {};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);  // a signal whose default is not to end the process
  }
  ::_exit(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : kExecFailed);
}

// A pipe whose both ends close on exec; 0, or -1 with errno set.
int cloexec_pipe(int ends[2]) {
#if defined(LAUNCHER_LINUX)
  return ::pipe2(ends, O_CLOEXEC);
#else
  // One thread only, so nothing can fork between the pipe and its flags.
  if (::pipe(ends) != 0) {
    return -1;
  }
  ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  return 0;
#endif
}

// Forks the command (PATH and its arguments at `argv`) with the forwarded signals held back, so
// none is lost or passed to the wrong process before its pid is known; `mask` gets the mask to
// restore. The command's pid once its exec succeeded; -1 once a failure has been reported.
pid_t start_command(int report_fd, char** argv, sigset_t* mask) {
  int exec_pipe[2];
  if (cloexec_pipe(exec_pipe) != 0) {
    report(report_fd, "exec-failed", errno, true);
    return -1;
  }
  const sigset_t forwarded = forwarded_set();
  ::sigprocmask(SIG_BLOCK, &forwarded, mask);
  set_forwarded_action(pass_on);
  const pid_t launcher = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    report(report_fd, "exec-failed", errno, true);
    return -1;
  }
  if (pid == 0) {
    ::close(exec_pipe[0]);
    become_command(launcher, *mask, exec_pipe[1], argv[0], argv + 1);
  }
  child_pid = pid;
  ::close(exec_pipe[1]);
  const int error = exec_error(exec_pipe[0]);
  ::close(exec_pipe[0]);
  if (error != 0) {
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    report(report_fd, "exec-failed", error, true);
    return -1;
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  int report_fd = -1;
  if (argc < 4 || !parse_fd(argv[1], &report_fd)) {
    static const char kHelp[] =
        "usage: peak_memory_launcher REPORT_FD PATH ARGV0 [ARG...]\n"
        "runs PATH and reports its own peak resident memory on REPORT_FD\n";
    write_all(STDERR_FILENO, kHelp, sizeof kHelp - 1);
    return kUsage;
  }
  ::fcntl(report_fd, F_SETFD, FD_CLOEXEC);
  sigset_t mask;
  const pid_t pid = start_command(report_fd, argv + 2, &mask);
  if (pid < 0) {
    return kExecFailed;
  }
  report(report_fd, "started", 0, false);
  // The streams are the child's now: they end when it lets go of them, as without this program.
  ::close(STDIN_FILENO);
  ::close(STDOUT_FILENO);
  ::close(STDERR_FILENO);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  int wait_status = 0;
  struct rusage usage {};
  while (::wait4(pid, &wait_status, 0, &usage) < 0 && errno == EINTR) {
  }
  child_pid = 0;
  ::signal(SIGPIPE, SIG_IGN);  // a reader that went away costs the report, not the status
#if defined(__APPLE__)
  const long peak_kib = usage.ru_maxrss / 1024;  // macOS counts bytes here, Linux KiB
#else
  const long peak_kib = usage.ru_maxrss;
#endif
  report(report_fd, "peak-kib", peak_kib, true);
  end_as(wait_status);
}
