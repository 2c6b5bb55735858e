// Runs the command in its arguments and appends its wall time in nanoseconds to the file named by
// VC_BENCH_CHILD_LOG. Used as VERSION_CHANGELOG_RUNNER, so every `tovin` child of the suite is
// timed from outside without touching the product. Standard streams pass straight through, and
// the exit status (or terminating signal) is the child's.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: version_changelog_child_timer PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawn_error = ::posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ);
  if (spawn_error != 0) {
    std::fprintf(stderr, "version_changelog_child_timer: cannot start %s (error %d)\n", argv[1],
                 spawn_error);
    return 127;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;

  if (const char* log = std::getenv("VC_BENCH_CHILD_LOG")) {  // NOLINT(concurrency-mt-unsafe)
    std::ofstream(log, std::ios::app)
        << std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() << '\n';
  }
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
