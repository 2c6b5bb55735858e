// An exclusive advisory lock on a file in the home directory that serialises tovin processes
// which read, compare and rewrite the sentinel.
#ifndef TOVIN_HOME_LOCK_H_
#define TOVIN_HOME_LOCK_H_

#include <chrono>
#include <filesystem>
#include <string_view>
#include <variant>

#include "tovin/status.h"

namespace tovin {

inline constexpr std::string_view kHomeLockFileName = ".tovin.lock";

class HomeLock {
 public:
  // Takes the lock on `<home>/.tovin.lock` (created when missing), waiting at most `timeout` for
  // another holder to let go.
  static std::variant<HomeLock, Status> acquire(const std::filesystem::path& home,
                                                std::chrono::milliseconds timeout);

  HomeLock(HomeLock&& other) noexcept;
  HomeLock& operator=(HomeLock&& other) noexcept;
  HomeLock(const HomeLock&) = delete;
  HomeLock& operator=(const HomeLock&) = delete;
  ~HomeLock();  // closing the descriptor releases the lock

 private:
  explicit HomeLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tovin

#endif  // TOVIN_HOME_LOCK_H_
