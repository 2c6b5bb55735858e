#include "testkit/temp_dir.h"

#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "testkit/live_resources.h"
#include "testkit/system.h"

namespace testkit {

std::filesystem::path temp_root() {
  const std::optional<std::string> tmpdir = sys::get_env("TMPDIR");
  if (tmpdir.has_value() && !tmpdir->empty()) {
    return sys::path_from_utf8(*tmpdir);
  }
  return sys::default_temp_root();
}

Result<TempDir> TempDir::create(std::string_view prefix) {
  // Made and recorded in one hold of the lock: a stop that comes in between waits for the record
  // and then removes the directory with the rest.
  const std::unique_lock<std::mutex> held = live::lock();
  Result<std::filesystem::path> made =
      sys::make_unique_directory(temp_root() / sys::path_from_utf8(prefix));
  if (!made.ok()) {
    return made.error();
  }
  std::filesystem::path path = std::move(made.value());
  live::run_held_directory_hook(path, true);
  live::add_directory(path);
  return TempDir(std::move(path));
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir::~TempDir() {
  if (path_.empty()) {
    return;
  }
  // Removed and taken off the list in one hold of the lock: a stop that comes meanwhile waits
  // and finds it gone; one that came first holds the lock for good and removes it itself.
  const std::unique_lock<std::mutex> held = live::lock();
  live::run_held_directory_hook(path_, false);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  live::remove_directory(path_);
}

TempDir temp_dir_for_case(std::string_view prefix, harness::SourceLocation where) {
  Result<TempDir> dir = TempDir::create(prefix);
  if (!dir.ok()) {
    harness::fail(dir.error().context + ": " + dir.error().os_message(), where);
  }
  return std::move(dir.value());
}

std::filesystem::path TempDir::keep() {
  const std::unique_lock<std::mutex> held = live::lock();
  live::remove_directory(path_);
  return std::exchange(path_, {});
}

}  // namespace testkit
