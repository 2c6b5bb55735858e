/*
 * Reads, writes and inspects files for test cases, mostly by passing the work to sys and adding
 * the UTF-8 check, the failing of a case and the sorted listing on top.
 */
#include "testkit/files.h"

#include <algorithm>
#include <system_error>

#include "testkit/system.h"
#include "utf8/utf8.h"

namespace testkit {

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  return sys::write_file(path, bytes);
}

void write_file_for_case(const std::filesystem::path& path, std::string_view bytes,
                         harness::SourceLocation where) {
  value_of(write_file(path, bytes), where);
}

Result<std::string> read_file(const std::filesystem::path& path) {
  return sys::read_file(path);
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  Result<std::string> bytes = read_file(path);
  // A failed read skips the check and is returned with its own error, so bad content is reported
  // just for bytes that were really read.
  if (bytes.ok() && !utf8::is_valid(bytes.value())) {
    return Error::bad_content(path.string() + " is not valid UTF-8");
  }
  return bytes;
}

bool exists_followed(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code form of status() reports a failed lookup in its result instead of throwing, and
  // exists() then gives false.
  return std::filesystem::exists(std::filesystem::status(path, error));
}

bool is_executable_file(const std::filesystem::path& path) {
  return sys::is_executable_file(path);
}

std::string display_path(const std::filesystem::path& path) {
  return utf8::decode_lossy(sys::path_to_utf8(path));
}

std::vector<std::string> list_dir(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code forms keep a missing directory from throwing. An error part way ends the loop,
  // and the names gathered so far are still returned.
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(display_path(it->path().filename()));
  }
  // Directory iteration has no specified order; sorting lets a check compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testkit
