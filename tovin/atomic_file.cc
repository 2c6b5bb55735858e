#include "tovin/atomic_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tovin/unique_fd.h"

namespace tovin {
namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

// Removes the temporary file unless it has been renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!committed_) {
      ::unlink(path_.c_str());
    }
  }
  const std::string& path() const { return path_; }
  void commit() { committed_ = true; }

 private:
  std::string path_;
  bool committed_ = false;
};

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Status::error(errno_text(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::ok();
}

}  // namespace

Status replace_file_atomically(const std::filesystem::path& path, std::string_view content) {
  const std::filesystem::path dir =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string temporary_name = ".";  // appended piecewise: g++ 12 -O2 misreports "." + string
  temporary_name += path.filename().string();
  temporary_name += ".XXXXXX";
  std::string pattern = (dir / temporary_name).string();
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) {
    return Status::error(
        fmt::format("cannot create a temporary file in {}: {}", dir.string(), errno_text(errno)));
  }
  TemporaryFile temporary(pattern);
  if (::fchmod(fd.get(), 0644) != 0) {
    return Status::error(fmt::format("cannot set mode of {}: {}", pattern, errno_text(errno)));
  }
  if (Status written = write_all(fd.get(), content); !written) {
    return Status::error(fmt::format("cannot write {}: {}", pattern, written.message()));
  }
  if (::fsync(fd.get()) != 0) {
    return Status::error(fmt::format("cannot flush {}: {}", pattern, errno_text(errno)));
  }
  if (::close(fd.release()) != 0) {
    return Status::error(fmt::format("cannot close {}: {}", pattern, errno_text(errno)));
  }
  if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
    return Status::error(
        fmt::format("cannot rename into {}: {}", path.string(), errno_text(errno)));
  }
  temporary.commit();
  // Make the rename itself durable; a failure here leaves a complete file, so it is not an error.
  if (UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir_fd) {
    ::fsync(dir_fd.get());
  }
  return Status::ok();
}

}  // namespace tovin
