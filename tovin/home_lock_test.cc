/*
 * Checks that the home lock excludes a second holder, passes on when released, and refuses a home
 * or lock file it cannot use. Each case works in a temporary directory of its own and calls the
 * real acquire with short timeouts, so a failure shows as an error status, not a hang. The cases
 * reach the runner through the array at the end, where a new one must be added by hand.
 */
#include "tovin/home_lock.h"

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "harness/harness.h"
#include "testkit/files.h"
#include "tovin/test_registry.h"
#include "tovin/test_support.h"

namespace tovin::home_lock_test {
namespace {

using namespace std::chrono_literals;

HARNESS_CASE_SCOPE(home_lock::tests);

HARNESS_CASE(excludes_a_second_holder_until_released) {
  testing::TempDir home;
  // Held in an optional so that reset() can destroy the lock, and so release it, in mid-case.
  std::optional<HomeLock> first;
  {
    auto acquired = HomeLock::acquire(home.path(), 1s);
    HARNESS_CHECK(acquired.ok());
    first.emplace(std::move(acquired).value());
  }
  // Each acquisition opens its own file description, so this conflicts even within one process.
  auto second = HomeLock::acquire(home.path(), 30ms);
  // Pauses double from 0.2 ms, so tries fall at about 0, 0.2, 0.6 and so on to 25.4 ms; the next,
  // after a capped 20 ms pause, is past the 30 ms deadline and gives up.
  HARNESS_CHECK(!second.ok());
  HARNESS_CHECK_MSG(second.error().message().find("timed out") != std::string::npos, "message: {}",
                    second.error().message());

  // A waiter gets the lock once the holder lets go.
  std::atomic<bool> got{false};
  std::thread waiter([&home, &got] {
    auto third = HomeLock::acquire(home.path(), 5s);
    got = third.ok();
  });
  // Gives the waiter time to meet the held lock; should it start later, the case still passes but
  // shows less.
  std::this_thread::sleep_for(20ms);
  first.reset();
  waiter.join();
  HARNESS_CHECK(got.load());
  HARNESS_CHECK(std::filesystem::exists(home.path() / kHomeLockFileName));
}

HARNESS_CASE(fails_cleanly_without_a_home) {
  testing::TempDir dir;
  auto lock = HomeLock::acquire(dir.path() / "missing", 10ms);
  HARNESS_CHECK(!lock.ok());
  HARNESS_CHECK(!std::filesystem::exists(dir.path() / "missing"));
}

HARNESS_CASE(refuses_a_lock_file_that_is_not_a_regular_file) {
#ifndef _WIN32  // Windows has no FIFO, and only a privileged user may make a symbolic link
  testing::TempDir home;
  const std::filesystem::path path = home.path() / kHomeLockFileName;
  HARNESS_CHECK_MSG(::mkfifo(path.c_str(), 0600) == 0, "mkfifo {}", path.string());
  auto fifo = HomeLock::acquire(home.path(), 10ms);
  HARNESS_CHECK(!fifo.ok());
  HARNESS_CHECK_MSG(fifo.error().message().find("not a regular file") != std::string::npos,
                    "message: {}", fifo.error().message());

  // The FIFO must go first, since create_symlink fails on an existing path.
  std::filesystem::remove(path);
  testkit::write_file_for_case(home.path() / "elsewhere", "");
  std::filesystem::create_symlink(home.path() / "elsewhere", path);
  // The link's target is a regular file, so only the link itself can be the reason for refusal.
  HARNESS_CHECK(!HomeLock::acquire(home.path(), 10ms).ok());
#endif
}

}  // namespace
}  // namespace tovin::home_lock_test

namespace tovin::testing {

std::span<const harness::TestCase> home_lock_cases() {
  static constexpr harness::TestCase kCases[] = {
      home_lock_test::excludes_a_second_holder_until_released_case,
      home_lock_test::fails_cleanly_without_a_home_case,
      home_lock_test::refuses_a_lock_file_that_is_not_a_regular_file_case,
  };
  // The returned span points into the array, which therefore has to be static.
  return kCases;
}

}  // namespace tovin::testing
