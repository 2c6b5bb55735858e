// What a running child is blocked in, read from /proc: a thread of the child, or of any process
// below it (a runner such as qemu or valgrind keeps the program in its own tree), asleep in an
// open, a read or a poll of a given path. A `tovin` that waits there waits for something that may
// never come, so the wait itself is the fault, however soon it would have ended.
#ifndef TESTS_RESILIENCE_BLOCKED_CALL_H_
#define TESTS_RESILIENCE_BLOCKED_CALL_H_

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace resilience {

struct BlockedCall {
  pid_t pid = 0;
  pid_t tid = 0;
  // The call and what it names, e.g. "openat(/home/last-seen-version.json)" or
  // "read(fd 3 = /dev/zero)".
  std::string call;
  // The kernel function the thread sleeps in, as /proc/<pid>/task/<tid>/wchan names it.
  std::string wchan;
};

// "<call> in process <pid> (thread <tid>), asleep in <wchan>".
std::string describe(const BlockedCall& blocked);

// The path as every thread of the tree would name it: its directories resolved, the link at its
// end followed (a link to /dev/zero is /dev/zero to whoever opens it).
class WatchedPath {
 public:
  explicit WatchedPath(const std::filesystem::path& path);
  bool is(const std::filesystem::path& seen) const;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path resolved_;
  std::filesystem::path unfollowed_;
};

// The first thread of `root`'s tree found asleep in an open of `obstacle`, or in a read or poll
// of a descriptor open on it; none when no thread is (or the tree is gone). Never throws: a
// process that ends while it is looked at is simply passed over.
std::optional<BlockedCall> blocked_on(pid_t root, const WatchedPath& obstacle);

}  // namespace resilience

#endif  // TESTS_RESILIENCE_BLOCKED_CALL_H_
