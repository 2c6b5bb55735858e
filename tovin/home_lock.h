// An exclusive advisory lock on a file in the home directory that serialises tovin processes
// which read, compare and rewrite the sentinel.
#ifndef TOVIN_HOME_LOCK_H_
#define TOVIN_HOME_LOCK_H_

#include <chrono>
#include <filesystem>
#include <string_view>

#include "tovin/env.h"
#include "tovin/status.h"

namespace tovin {

inline constexpr std::string_view kHomeLockFileName = ".tovin.lock";

class HomeLock {
 public:
  // Takes the lock on `<home>/.tovin.lock` (created when missing), waiting at most `timeout` for
  // another holder to let go. The lock file must be a regular file, not reached through a
  // symbolic link; its open never waits.
  static StatusOr<HomeLock> acquire(const std::filesystem::path& home,
                                    std::chrono::milliseconds timeout);

  // When the lock was taken. Every writer of the files it guards holds it, so a temporary file of
  // theirs last modified before this moment belongs to a writer that is gone.
  std::chrono::system_clock::time_point acquired_at() const { return acquired_at_; }

  // Closing the file releases the lock.

 private:
  HomeLock(env::File fd, std::chrono::system_clock::time_point acquired_at)
      : fd_(std::move(fd)), acquired_at_(acquired_at) {}
  env::File fd_;
  std::chrono::system_clock::time_point acquired_at_;
};

}  // namespace tovin

#endif  // TOVIN_HOME_LOCK_H_
