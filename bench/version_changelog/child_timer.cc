// Runs the command in its arguments and appends its wall time in nanoseconds to the file named by
// VC_BENCH_CHILD_LOG. Used as VERSION_CHANGELOG_RUNNER, so every `tovin` child of the suite is
// timed from outside without touching the product. Standard streams pass straight through, and
// the exit status (or terminating signal) is the child's. Kept to bare system calls: its own
// start-up is part of what run.sh subtracts.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace {

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void record(const char* log, long long elapsed_ns) {
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return;
  }
  const std::string line = std::to_string(elapsed_ns) + "\n";
  // One write to an O_APPEND file, so lines of parallel children never interleave.
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: version_changelog_child_timer PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  const long long start = now_ns();
  pid_t pid = 0;
  const int spawn_error = ::posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ);
  if (spawn_error != 0) {
    std::fprintf(stderr, "version_changelog_child_timer: cannot start %s (error %d)\n", argv[1],
                 spawn_error);
    return 127;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const long long elapsed = now_ns() - start;

  if (const char* log = std::getenv("VC_BENCH_CHILD_LOG")) {  // NOLINT(concurrency-mt-unsafe)
    record(log, elapsed);
  }
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
