#include "tests/resilience/blocked_call.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/unique_fd.h"

namespace resilience {
namespace blocked_call {
namespace {

namespace fs = std::filesystem;

// The calls a thread can wait in on a path or a descriptor it reads.
enum class Kind { kOpen, kRead, kPoll };

struct Watched {
  long number;
  std::string_view name;
  Kind kind;
};

// The numbers are the host's: a runner (qemu, valgrind) makes the program's calls as its own.
constexpr Watched kWatched[] = {
#ifdef SYS_open
    {SYS_open, "open", Kind::kOpen},
#endif
    {SYS_openat, "openat", Kind::kOpen},
#ifdef SYS_openat2
    {SYS_openat2, "openat2", Kind::kOpen},
#endif
    {SYS_read, "read", Kind::kRead},       {SYS_readv, "readv", Kind::kRead},
    {SYS_pread64, "pread64", Kind::kRead}, {SYS_preadv, "preadv", Kind::kRead},
#ifdef SYS_preadv2
    {SYS_preadv2, "preadv2", Kind::kRead},
#endif
#ifdef SYS_poll
    {SYS_poll, "poll", Kind::kPoll},
#endif
    {SYS_ppoll, "ppoll", Kind::kPoll},
};

// No open file descriptor's worth of polled descriptors is looked at past this.
constexpr std::size_t kMaxPolled = 64;

// A small /proc file whole; empty when it cannot be read (the process has gone).
std::string read_small(const std::string& path) {
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));  // NOLINT(*-vararg)
  std::string text;
  if (!fd) {
    return text;
  }
  std::array<char, 512> buffer{};
  for (ssize_t n = 0; (n = ::read(fd.get(), buffer.data(), buffer.size())) > 0;) {
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return text;
}

std::optional<fs::path> link_target(const std::string& path) {
  std::array<char, PATH_MAX> buffer{};
  const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (n <= 0) {
    return std::nullopt;
  }
  return fs::path(std::string(buffer.data(), static_cast<std::size_t>(n)));
}

template <typename Number>
std::optional<Number> number_in(std::string_view text, int base = 10) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

struct TaskState {
  char state = '?';
  pid_t parent = 0;
};

// "<pid> (<name>) <state> <parent> ...": the name may hold spaces and parentheses of its own.
std::optional<TaskState> task_state(const std::string& stat_path) {
  const std::string text = read_small(stat_path);
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 4 > text.size()) {
    return std::nullopt;
  }
  const std::string_view rest = std::string_view(text).substr(close + 4);
  const std::optional<pid_t> parent = number_in<pid_t>(rest.substr(0, rest.find(' ')));
  if (!parent) {
    return std::nullopt;
  }
  return TaskState{text[close + 2], *parent};
}

// The numeric entries of a /proc directory: processes, or the threads of one.
std::vector<pid_t> numbered_entries(const std::string& dir) {
  std::vector<pid_t> ids;
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) {
    return ids;
  }
  while (const dirent* entry = ::readdir(listing)) {  // NOLINT(concurrency-mt-unsafe): own DIR
    if (const std::optional<pid_t> id = number_in<pid_t>(entry->d_name)) {
      ids.push_back(*id);
    }
  }
  ::closedir(listing);
  return ids;
}

// `root` and every process below it.
std::vector<pid_t> tree_of(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const pid_t pid : numbered_entries("/proc")) {
    if (const std::optional<TaskState> state = task_state(fmt::format("/proc/{}/stat", pid))) {
      children.emplace(state->parent, pid);
    }
  }
  std::vector<pid_t> tree{root};
  for (std::size_t at = 0; at < tree.size(); ++at) {
    const auto [first, last] = children.equal_range(tree[at]);
    for (auto it = first; it != last; ++it) {
      tree.push_back(it->second);
    }
  }
  return tree;
}

struct Syscall {
  long number = -1;
  std::array<std::uint64_t, 6> args{};
};

// "<number> <arg1> ... <arg6> <sp> <pc>" while the thread is in a call; "running" or "-1 ..."
// otherwise.
std::optional<Syscall> current_syscall(const std::string& path) {
  const std::string text = read_small(path);
  std::string_view rest = text;
  const auto next_word = [&rest] {
    const std::size_t end = rest.find_first_of(" \n");
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return word;
  };
  Syscall call;
  const std::optional<long> number = number_in<long>(next_word());
  if (!number || *number < 0) {
    return std::nullopt;
  }
  call.number = *number;
  for (std::uint64_t& arg : call.args) {
    std::string_view word = next_word();
    if (!word.starts_with("0x")) {
      return std::nullopt;
    }
    word.remove_prefix(2);
    const std::optional<std::uint64_t> value = number_in<std::uint64_t>(word, 16);
    if (!value) {
      return std::nullopt;
    }
    arg = *value;
  }
  return call;
}

// `size` bytes of `pid`'s memory at `address`; fewer when the rest is not mapped.
std::string memory_at(pid_t pid, std::uint64_t address, std::size_t size) {
  std::string bytes(size, '\0');
  iovec local{bytes.data(), size};
  iovec remote{reinterpret_cast<void*>(address), size};  // NOLINT(*-no-int-to-ptr)
  const ssize_t n = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

// The NUL-ended path at `address` in `pid`'s memory.
std::optional<std::string> path_at(pid_t pid, std::uint64_t address) {
  std::string path;
  while (path.size() < PATH_MAX) {
    const std::string chunk = memory_at(pid, address + path.size(), 256);
    const std::size_t end = chunk.find('\0');
    path += chunk.substr(0, end);
    if (end != std::string::npos) {
      return path;
    }
    if (chunk.empty()) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The path an open call names, made absolute from its directory descriptor or working directory.
std::optional<fs::path> opened_path(pid_t pid, const Watched& watched, const Syscall& call) {
  const bool plain_open = watched.name == "open";
  const int dir_fd =
      plain_open ? AT_FDCWD : static_cast<int>(static_cast<std::uint32_t>(call.args[0]));
  const std::optional<std::string> path = path_at(pid, call.args[plain_open ? 0 : 1]);
  if (!path) {
    return std::nullopt;
  }
  if (fs::path(*path).is_absolute()) {
    return fs::path(*path);
  }
  const std::optional<fs::path> base =
      link_target(dir_fd == AT_FDCWD ? fmt::format("/proc/{}/cwd", pid)
                                     : fmt::format("/proc/{}/fd/{}", pid, dir_fd));
  return base ? std::optional<fs::path>(*base / *path) : std::nullopt;
}

// "fd N = <target>" when descriptor `fd` of `pid` is open on the obstacle.
std::optional<std::string> descriptor_on(pid_t pid, int fd, const WatchedPath& obstacle) {
  const std::optional<fs::path> target = link_target(fmt::format("/proc/{}/fd/{}", pid, fd));
  if (!target || !obstacle.is(*target)) {
    return std::nullopt;
  }
  return fmt::format("fd {} = {}", fd, target->string());
}

// What the call names when that is the obstacle: its path, or the descriptor on it.
std::optional<std::string> naming_the_obstacle(pid_t pid, const Watched& watched,
                                               const Syscall& call, const WatchedPath& obstacle) {
  switch (watched.kind) {
    case Kind::kOpen: {
      const std::optional<fs::path> path = opened_path(pid, watched, call);
      return path && obstacle.is(*path) ? std::optional<std::string>(path->string()) : std::nullopt;
    }
    case Kind::kRead:
      return descriptor_on(pid, static_cast<int>(call.args[0]), obstacle);
    case Kind::kPoll: {
      const std::size_t count = std::min<std::uint64_t>(call.args[1], kMaxPolled);
      const std::string bytes = memory_at(pid, call.args[0], count * sizeof(pollfd));
      for (std::size_t at = 0; at + sizeof(pollfd) <= bytes.size(); at += sizeof(pollfd)) {
        pollfd polled{};
        std::copy_n(bytes.data() + at, sizeof polled, reinterpret_cast<char*>(&polled));
        if (std::optional<std::string> named = descriptor_on(pid, polled.fd, obstacle)) {
          return named;
        }
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<BlockedCall> task_blocked_on(pid_t pid, pid_t tid, const WatchedPath& obstacle) {
  const std::string dir = fmt::format("/proc/{}/task/{}/", pid, tid);
  // Interruptible sleep is how a thread waits for a FIFO's other end or its data; a call still
  // running, or held up by the disk (uninterruptible), is not waiting on the obstacle.
  const std::optional<TaskState> state = task_state(dir + "stat");
  if (!state || state->state != 'S') {
    return std::nullopt;
  }
  const std::optional<Syscall> call = current_syscall(dir + "syscall");
  if (!call) {
    return std::nullopt;
  }
  for (const Watched& watched : kWatched) {
    if (watched.number != call->number) {
      continue;
    }
    if (std::optional<std::string> named = naming_the_obstacle(pid, watched, *call, obstacle)) {
      std::string wchan = read_small(dir + "wchan");
      return BlockedCall{pid, tid, fmt::format("{}({})", watched.name, *named),
                         wchan.empty() ? std::string("?") : std::move(wchan)};
    }
  }
  return std::nullopt;
}

}  // namespace
}  // namespace blocked_call

namespace fs = std::filesystem;
using blocked_call::numbered_entries;
using blocked_call::task_blocked_on;
using blocked_call::tree_of;

std::string describe(const BlockedCall& blocked) {
  return fmt::format("{} in process {} (thread {}), asleep in {}", blocked.call, blocked.pid,
                     blocked.tid, blocked.wchan);
}

WatchedPath::WatchedPath(const fs::path& path) : path_(path) {
  std::error_code error;
  resolved_ = fs::weakly_canonical(path, error);
  unfollowed_ = fs::weakly_canonical(path.parent_path(), error) / path.filename();
}

bool WatchedPath::is(const fs::path& seen) const {
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(seen, error);
  return !error && (resolved == resolved_ || resolved == unfollowed_ || seen == unfollowed_);
}

std::optional<BlockedCall> blocked_on(pid_t root, const WatchedPath& obstacle) {
  try {
    for (const pid_t pid : tree_of(root)) {
      for (const pid_t tid : numbered_entries(fmt::format("/proc/{}/task", pid))) {
        if (std::optional<BlockedCall> blocked = task_blocked_on(pid, tid, obstacle)) {
          return blocked;
        }
      }
    }
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): out of memory; look again
  }
  return std::nullopt;
}

}  // namespace resilience
