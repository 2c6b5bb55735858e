// tovin_resilience_test: the /proc look that finds a run asleep on an obstacle, on real processes
// waiting on a FIFO in each way a reader can.
#include "tests/resilience/blocked_call.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "harness/harness.h"
#include "testkit/command.h"
#include "testkit/temp_dir.h"

namespace resilience {
namespace blocked_call_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A waiting child falls asleep within moments; this only bounds a look that never finds it.
constexpr int kLooks = 20000;

// The first call `pid`'s tree is found asleep in on `obstacle`, looking until one is.
std::optional<BlockedCall> await_blocked(pid_t pid, const WatchedPath& obstacle) {
  for (int look = 0; look < kLooks; ++look) {
    if (std::optional<BlockedCall> blocked = blocked_on(pid, obstacle)) {
      return blocked;
    }
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

testkit::RunningChild start_shell(const std::string& script, const fs::path& dir) {
  testkit::Result<testkit::RunningChild> started =
      testkit::Command({"/bin/sh", "-c", script, "sh", dir.string()}).start();
  HARNESS_CHECK_MSG(started.ok(), "cannot start {}", script);
  return std::move(started.value());
}

HARNESS_CASE_SCOPE(blocked_call::tests);

// Each way of waiting on a FIFO is found and named, also below a shell that forks and through a
// link; a wait on another FIFO is not the obstacle's.
HARNESS_CASE(finds_an_open_and_a_read_of_the_obstacle) {
  struct Row {
    std::string_view label;
    std::string_view script;  // $1 is the directory holding the FIFO "f"
    std::string_view obstacle;
    std::string_view named;  // what the call must say
  };
  constexpr Row kRows[] = {
      {"an open by absolute path", R"(exec cat "$1/f")", "f", "openat("},
      {"an open relative to the working directory", R"(cd "$1" && exec cat f)", "f", "openat("},
      {"an open in a forked child", R"(cat "$1/f"; true)", "f", "openat("},
      {"an open through a link to the FIFO", R"(exec cat "$1/f")", "link", "openat("},
      {"a read", R"(exec 3<>"$1/f"; exec cat <&3)", "f", "read(fd 0 = "},
  };
  for (const Row& row : kRows) {
    const testkit::TempDir dir = testkit::temp_dir_for_case("blocked-call-");
    HARNESS_CHECK(::mkfifo((dir.path() / "f").c_str(), 0600) == 0);
    HARNESS_CHECK(::mkfifo((dir.path() / "other").c_str(), 0600) == 0);
    fs::create_symlink(dir.path() / "f", dir.path() / "link");
    testkit::RunningChild child = start_shell(std::string(row.script), dir.path());
    const std::optional<BlockedCall> blocked =
        await_blocked(child.pid(), WatchedPath(dir.path() / row.obstacle));
    HARNESS_CHECK_MSG(blocked.has_value(), "{}: not found asleep on the FIFO", row.label);
    HARNESS_CHECK_MSG(blocked->call.find(row.named) != std::string::npos &&
                          blocked->call.find((dir.path() / "f").string()) != std::string::npos,
                      "{}: named as {}", row.label, describe(*blocked));
    HARNESS_CHECK_MSG(!blocked_on(child.pid(), WatchedPath(dir.path() / "other")).has_value(),
                      "{}: taken for a wait on another FIFO", row.label);
  }
}

// A poll is found on whichever thread makes it: here one of the test program's own.
HARNESS_CASE(finds_a_poll_on_any_thread) {
  const testkit::TempDir dir = testkit::temp_dir_for_case("blocked-call-");
  const fs::path fifo = dir.path() / "f";
  HARNESS_CHECK(::mkfifo(fifo.c_str(), 0600) == 0);
  // Read and write at once: the open does not wait, and a byte written here ends the poll.
  const base::UniqueFd fd(
      ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));  // NOLINT(*-vararg)
  HARNESS_CHECK(fd.valid());
  std::jthread poller([&fd] {
    pollfd polled{fd.get(), POLLIN, 0};
    ::poll(&polled, 1, -1);
  });
  const std::optional<BlockedCall> blocked = await_blocked(::getpid(), WatchedPath(fifo));
  HARNESS_CHECK(::write(fd.get(), "x", 1) == 1);
  HARNESS_CHECK_MSG(blocked.has_value(), "the poll was not found");
  HARNESS_CHECK_MSG(blocked->call.starts_with("poll(") || blocked->call.starts_with("ppoll("),
                    "named as {}", describe(*blocked));
  HARNESS_CHECK_MSG(blocked->tid != ::getpid(), "found on the main thread: {}", describe(*blocked));
}

// A process asleep in anything else, or not at all, holds no obstacle up, even with the FIFO open.
HARNESS_CASE(passes_over_other_sleeps) {
  const testkit::TempDir dir = testkit::temp_dir_for_case("blocked-call-");
  HARNESS_CHECK(::mkfifo((dir.path() / "f").c_str(), 0600) == 0);
  HARNESS_CHECK(::mkfifo((dir.path() / "ready").c_str(), 0600) == 0);
  // Holds the FIFO open, then sleeps; the wait on "ready" shows that the shell has come so far.
  testkit::RunningChild child =
      start_shell(R"(exec 3<>"$1/f"; exec 4<>"$1/ready"; read x <&4)", dir.path());
  HARNESS_CHECK(await_blocked(child.pid(), WatchedPath(dir.path() / "ready")).has_value());
  HARNESS_CHECK(!blocked_on(child.pid(), WatchedPath(dir.path() / "f")).has_value());
  HARNESS_CHECK(!blocked_on(child.pid(), WatchedPath(dir.path() / "absent")).has_value());
}

}  // namespace

std::span<const harness::TestCase> cases() {
  static constexpr harness::TestCase kCases[] = {
      finds_an_open_and_a_read_of_the_obstacle_case,
      finds_a_poll_on_any_thread_case,
      passes_over_other_sleeps_case,
  };
  return kCases;
}

}  // namespace blocked_call_test

std::span<const harness::TestCase> blocked_call_tests() {
  return blocked_call_test::cases();
}

}  // namespace resilience
