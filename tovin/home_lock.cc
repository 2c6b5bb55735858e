#include "tovin/home_lock.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "tovin/fault_point.h"

namespace tovin {

StatusOr<HomeLock> HomeLock::acquire(const std::filesystem::path& home,
                                     std::chrono::milliseconds timeout) {
  const std::filesystem::path path = home / kHomeLockFileName;
  UniqueFd fd(::open(path.c_str(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
  if (!fd) {
    return Status::error(
        fmt::format("cannot open lock file {}: {}", path.string(), std::strerror(errno)));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Status::error(fmt::format("lock file {} is not a regular file", path.string()));
  }
  // A fault point may take the lock away (the stand-in then runs unguarded among other runs).
  if (fault_point_skips("home-lock")) {
    return HomeLock(std::move(fd), std::chrono::system_clock::now());
  }
  // Polling with LOCK_NB keeps the wait bounded: a hook must not hang its host behind a stuck
  // process. The back-off starts short because holders keep the lock for milliseconds.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::microseconds(200);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    if (errno != EWOULDBLOCK) {
      return Status::error(fmt::format("cannot lock {}: {}", path.string(), std::strerror(errno)));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return Status::error(fmt::format("timed out waiting for the lock on {}", path.string()));
    }
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
  }
  return HomeLock(std::move(fd), std::chrono::system_clock::now());
}

}  // namespace tovin
