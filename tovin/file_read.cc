#include "tovin/file_read.h"

#include <fcntl.h>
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
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    result.error =
        (errno == ENOENT || errno == ENOTDIR) ? ReadError::kMissing : ReadError::kIoError;
    return result;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) > limit) {
    result.error = ReadError::kTooLarge;
    return result;
  }
  return read_fd_bounded(fd.get(), limit);
}

}  // namespace tovin
