#include "tovin/file_read.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "tovin/fault_point.h"
#include "tovin/unique_fd.h"

namespace tovin {

namespace {

Status read_error(const std::filesystem::path& path, StatusCode code) {
  switch (code) {
    case StatusCode::kMissing:
      return Status::error(code, fmt::format("{} does not exist", path.string()));
    case StatusCode::kNotRegularFile:
      return Status::error(code, fmt::format("{} is not a regular file; not read", path.string()));
    case StatusCode::kTooLarge:
      return Status::error(code, fmt::format("{} is too large; not read", path.string()));
    case StatusCode::kOk:
    case StatusCode::kFailed:
    case StatusCode::kOutcomeUnknown:
      break;
  }
  return Status::error(fmt::format("cannot read {}", path.string()));
}

// Reads `fd` to its end, as `read_fd_bounded` does, with room made up front for `expected` bytes:
// a string grown by doubling would hold the old and the new copy at once, which for a file near
// `limit` costs half as much memory again.
StatusOr<std::string> read_to_end(int fd, std::size_t limit, std::size_t expected) {
  std::string content;
  content.reserve(std::min(expected, limit));
  char buffer[16384];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Status::error("cannot read the input");
    }
    if (n == 0) {
      break;
    }
    if (content.size() + static_cast<std::size_t>(n) > limit) {
      return Status::error(StatusCode::kTooLarge, "the input is too large");
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

// An open regular file and its size when it was opened.
struct OpenedFile {
  UniqueFd fd;
  std::size_t size = 0;
};

StatusOr<OpenedFile> open_regular_bounded(const std::filesystem::path& path, std::size_t limit) {
  fault_point("file-open", path);
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that may never come.
  // It changes nothing for the regular files that are read below.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    StatusCode code = StatusCode::kFailed;
    if (errno == ENOENT || errno == ENOTDIR) {
      code = StatusCode::kMissing;
    } else if (errno == ENXIO || errno == ELOOP) {
      // ENXIO is what opening a socket gives. A loop of symbolic links leads to no file and never
      // will: no retry can make it one.
      code = StatusCode::kNotRegularFile;
    }
    return read_error(path, code);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return read_error(path, StatusCode::kFailed);
  }
  if (!S_ISREG(st.st_mode)) {
    return read_error(path, StatusCode::kNotRegularFile);
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size > limit) {
    return read_error(path, StatusCode::kTooLarge);
  }
  return OpenedFile{std::move(fd), size};
}

}  // namespace

StatusOr<std::string> read_fd_bounded(int fd, std::size_t limit) {
  return read_to_end(fd, limit, 0);
}

StatusOr<UniqueFd> open_regular_file(const std::filesystem::path& path) {
  StatusOr<OpenedFile> opened = open_regular_bounded(path, std::numeric_limits<std::size_t>::max());
  if (!opened) {
    return opened.status();
  }
  return std::move(opened->fd);
}

Status read_pieces(int fd, const std::filesystem::path& path,
                   const std::function<bool(std::string_view piece)>& take) {
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Status::error(fmt::format("cannot read {}: {}", path.string(), std::strerror(errno)));
    }
    if (n == 0 || !take(std::string_view(buffer, static_cast<std::size_t>(n)))) {
      return Status::ok();
    }
  }
}

StatusOr<std::string> read_file_bounded(const std::filesystem::path& path, std::size_t limit) {
  // The size checked at opening sizes the buffer too: one fstat per file on the idle path.
  StatusOr<OpenedFile> opened = open_regular_bounded(path, limit);
  if (!opened) {
    return opened.status();
  }
  StatusOr<std::string> content = read_to_end(opened->fd.get(), limit, opened->size);
  if (!content) {
    return read_error(path, content.status().code());
  }
  return content;
}

}  // namespace tovin
