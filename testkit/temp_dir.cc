#include "testkit/temp_dir.h"

#include <stdlib.h>  // mkdtemp

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "testkit/live_resources.h"

namespace testkit {

std::filesystem::path temp_root() {
  const char* tmpdir = std::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe): read-only here
  if (tmpdir != nullptr && *tmpdir != '\0') {
    return tmpdir;
  }
  return "/tmp";
}

Result<TempDir> TempDir::create(std::string_view prefix) {
  std::string name = (temp_root() / prefix).string() + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) {
    return Error::os("create temporary directory " + name, errno);
  }
  std::filesystem::path path(name);
  live::add_directory(path);
  return TempDir(std::move(path));
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir::~TempDir() {
  if (path_.empty()) {
    return;
  }
  // Taken off the list first: if the stop thread has the list already, this waits for the end
  // of the program, and the directory goes with the rest.
  live::remove_directory(path_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

TempDir temp_dir_for_case(std::string_view prefix, harness::SourceLocation where) {
  Result<TempDir> dir = TempDir::create(prefix);
  if (!dir.ok()) {
    harness::fail(dir.error().context + ": " + dir.error().os_message(), where);
  }
  return std::move(dir.value());
}

std::filesystem::path TempDir::keep() {
  live::remove_directory(path_);
  return std::exchange(path_, {});
}

}  // namespace testkit
