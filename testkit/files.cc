/*
 * Wraps the POSIX file calls so that tests get a Result or a plain answer. UniqueFd closes the
 * descriptor on every return path, and interrupted reads and writes are repeated. read_utf8_file()
 * and write_file_for_case() build on the plain read and write, and list_dir() on display_path().
 */
#include "testkit/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "testkit/unique_fd.h"
#include "utf8/utf8.h"

namespace testkit {

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file.valid()) {
    return Error::os("open " + path.string(), errno);
  }
  // write() may take fewer bytes than asked: if 4 of 10 go out, the view moves on to the last 6.
  // Empty `bytes` skip the loop and leave an empty file.
  while (!bytes.empty()) {
    const ssize_t n = ::write(file.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return Error::os("write " + path.string(), errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void write_file_for_case(const std::filesystem::path& path, std::string_view bytes,
                         harness::SourceLocation where) {
  value_of(write_file(path, bytes), where);
}

Result<std::string> read_file(const std::filesystem::path& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    return Error::os("read " + path.string(), errno);
  }
  std::string bytes;
  std::array<char, 8192> buffer{};
  // Reads until end of file instead of asking for the size first, so files that report size 0, as
  // many in /proc do, come back whole.
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n > 0) {
      bytes.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0) {
      return bytes;
    } else if (errno != EINTR) {
      return Error::os("read " + path.string(), errno);  // e.g. a directory
    }
  }
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  Result<std::string> bytes = read_file(path);
  if (bytes.ok() && !utf8::is_valid(bytes.value())) {
    return Error::bad_content(path.string() + " is not valid UTF-8");
  }
  return bytes;
}

bool exists_followed(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  // Directories carry execute bits too, as search permission, so X_OK alone would let them pass.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string display_path(const std::filesystem::path& path) {
  return utf8::decode_lossy(path.native());
}

std::vector<std::string> list_dir(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code forms report instead of throwing: a directory that cannot be opened gives an
  // empty list, and a failure part way ends the loop with the names read so far.
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(display_path(it->path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testkit
