#include "tests/faults/misbehaviour.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "base/unique_fd.h"
#include "testkit/command.h"

namespace faults {
namespace {

// Far more than a pipe holds (64 KiB on Linux).
constexpr std::size_t kFloodBytes = std::size_t{8} * 1024 * 1024;
// Before the work of a run that skips the home lock: four pipes' worth, enough to hold each run
// until someone reads it, and little enough that a crowd of 64 can be read whole.
constexpr std::size_t kFloodBeforeWorkBytes = std::size_t{256} * 1024;

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // nobody reads any more; nothing useful is left to do with the text
    }
  }
}

// Appends one line to the run record, if one is asked for. O_APPEND keeps the lines of several
// stand-ins whole.
void record(const std::string& line) {
  const char* path = std::getenv(kRunRecordVariable);  // NOLINT(concurrency-mt-unsafe)
  if (path == nullptr || *path == '\0') {
    return;
  }
  const base::UniqueFd file(
      ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));  // NOLINT(*-vararg)
  if (file.valid()) {
    write_all(file.get(), line + "\n");
  }
}

[[noreturn]] void sleep_for_ever() {
  while (true) {
    ::pause();
  }
}

}  // namespace

void write_stdout(std::string_view bytes) {
  write_all(STDOUT_FILENO, bytes);
}
void write_stderr(std::string_view bytes) {
  write_all(STDERR_FILENO, bytes);
}

void misbehave_before(Fault fault) {
  const char* home = std::getenv("XAV_HOME");  // NOLINT(concurrency-mt-unsafe)
  record("stand-in " + std::to_string(::getpid()) + " " + (home != nullptr ? home : ""));
  if (fault == Fault::kHangs) {
    sleep_for_ever();
  }
  if (fault == Fault::kGrandchildHoldsStdout) {
    testkit::Result<testkit::RunningChild> sleeper =
        testkit::Command({"sleep", "3600"}).detached().start();
    if (sleeper.ok()) {
      record("grandchild " + std::to_string(sleeper.value().pid()));
    }
    return;
  }
  if (fault != Fault::kStderrFlood && fault != Fault::kStderrFloodWithoutLock) {
    return;
  }
  std::string line(1023, 'e');
  line.push_back('\n');
  std::string chunk;
  for (int i = 0; i < 64; ++i) {
    chunk += line;
  }
  const std::size_t flood = fault == Fault::kStderrFlood ? kFloodBytes : kFloodBeforeWorkBytes;
  for (std::size_t written = 0; written < flood; written += chunk.size()) {
    write_stderr(chunk);
  }
  if (fault == Fault::kStderrFlood) {
    write_stdout("\n");
  }
}

int misbehave_after(Fault fault, int exit_code) {
  if (fault == Fault::kKilledBySignal) {
    std::raise(SIGKILL);
  }
  return exit_code;
}

}  // namespace faults
