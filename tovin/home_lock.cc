#include "tovin/home_lock.h"

#include <fmt/core.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "tovin/fault_point.h"

namespace tovin {

StatusOr<HomeLock> HomeLock::acquire(const std::filesystem::path& home,
                                     std::chrono::milliseconds timeout) {
  const std::string shown = env::utf8_of(home / kHomeLockFileName);
  StatusOr<env::Directory> dir = env::Directory::open(home, env::Links::kFollow);
  if (!dir) {
    return Status::error(fmt::format("cannot open lock file {}: {}", shown, dir.error().message()));
  }
  StatusOr<env::File> fd = env::open_lock_file(*dir, kHomeLockFileName);
  if (!fd) {
    if (fd.error().code() == StatusCode::kNotRegularFile) {
      return Status::error(fmt::format("lock file {} is not a regular file", shown));
    }
    return Status::error(fmt::format("cannot open lock file {}: {}", shown, fd.error().message()));
  }
  // A fault point may take the lock away (the stand-in then runs unguarded among other runs).
  if (fault_point_skips("home-lock")) {
    return HomeLock(std::move(*fd), std::chrono::system_clock::now());
  }
  // Polling without waiting keeps the wait bounded: a hook must not hang its host behind a stuck
  // process. The back-off starts short because holders keep the lock for milliseconds.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::microseconds(200);
  while (true) {
    const StatusOr<bool> taken = env::try_lock(fd->get());
    if (!taken) {
      return Status::error(fmt::format("cannot lock {}: {}", shown, taken.error().message()));
    }
    if (*taken) {
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return Status::error(fmt::format("timed out waiting for the lock on {}", shown));
    }
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
  }
  return HomeLock(std::move(*fd), std::chrono::system_clock::now());
}

}  // namespace tovin
