#include "testkit/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <mutex>

#include "testkit/live_resources.h"

// Only Linux takes O_CLOEXEC at posix_openpt; a PROJECT_PORTABLE_POSIX build takes the other
// path on Linux too, so it is built and tested here.
#if defined(__linux__) && !defined(PROJECT_PORTABLE_POSIX)
#define PSEUDO_TERMINAL_LINUX 1
#endif

namespace testkit {

Result<PseudoTerminal> PseudoTerminal::open() {
  PseudoTerminal terminal;
  // Never our controlling terminal, and never inherited by a child that did not ask for it.
#if defined(PSEUDO_TERMINAL_LINUX)
  terminal.controller_ = base::UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
#else
  {
    // The flag comes a moment after the open; every fork of the kit holds this lock, so none
    // falls in between.
    const std::unique_lock<std::mutex> held = live::lock();
    terminal.controller_ = base::UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY));
    if (terminal.controller_.valid() &&
        ::fcntl(terminal.controller_.get(), F_SETFD, FD_CLOEXEC) != 0) {  // NOLINT(*-vararg)
      const int error = errno;
      return Error::os("open a pseudo-terminal", error);
    }
  }
#endif
  if (!terminal.controller_.valid()) {
    return Error::os("open a pseudo-terminal", errno);
  }
  const int fd = terminal.controller_.get();
  if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
    return Error::os("unlock a pseudo-terminal", errno);
  }
  std::array<char, PATH_MAX> name{};
  if (const int error = ::ptsname_r(fd, name.data(), name.size()); error != 0) {
    return Error::os("name a pseudo-terminal", error);
  }
  terminal.terminal_path_ = name.data();
  return terminal;
}

Result<TerminalText> PseudoTerminal::read_until_closed(std::chrono::milliseconds limit) {
  TerminalText text;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Rounding up turns 0.4 ms left into a 1 ms poll; rounding down would give 0 and report a
    // timeout early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      text.timed_out = true;
      return text;
    }
    pollfd watched{controller_.get(), POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Error::os("watch a pseudo-terminal", errno);
    }
    // The poll ran out without an event; the check at the top of the loop decides whether that was
    // the limit.
    if (watched.revents == 0) {
      continue;
    }
    std::array<char, 4096> buffer{};
    const ssize_t n = ::read(controller_.get(), buffer.data(), buffer.size());
    if (n > 0) {
      text.bytes.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || errno == EIO) {
      return text;  // every writer has closed the terminal side, and all it held is read
    } else if (errno != EINTR && errno != EAGAIN) {
      return Error::os("read a pseudo-terminal", errno);
    }
  }
}

}  // namespace testkit
