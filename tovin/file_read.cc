#include "tovin/file_read.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tovin/unique_fd.h"

namespace tovin {

ReadResult read_fd_bounded(int fd, std::size_t limit) {
  ReadResult result;
  std::string content;
  char buffer[16384];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      result.error = ReadError::kIoError;
      return result;
    }
    if (n == 0) {
      break;
    }
    if (content.size() + static_cast<std::size_t>(n) > limit) {
      result.error = ReadError::kTooLarge;
      return result;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  result.content = std::move(content);
  return result;
}

ReadResult read_file_bounded(const std::filesystem::path& path, std::size_t limit) {
  ReadResult result;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that may never come.
  // It changes nothing for the regular files that are read below.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    result.error =
        (errno == ENOENT || errno == ENOTDIR) ? ReadError::kMissing : ReadError::kIoError;
    return result;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    result.error = ReadError::kIoError;
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    result.error = ReadError::kNotRegularFile;
    return result;
  }
  if (static_cast<std::size_t>(st.st_size) > limit) {
    result.error = ReadError::kTooLarge;
    return result;
  }
  return read_fd_bounded(fd.get(), limit);
}

std::string describe_read_error(const std::filesystem::path& path, ReadError error) {
  switch (error) {
    case ReadError::kMissing:
      return fmt::format("{} does not exist", path.string());
    case ReadError::kNotRegularFile:
      return fmt::format("{} is not a regular file; not read", path.string());
    case ReadError::kTooLarge:
      return fmt::format("{} is too large; not read", path.string());
    case ReadError::kIoError:
      break;
  }
  return fmt::format("cannot read {}", path.string());
}

}  // namespace tovin
