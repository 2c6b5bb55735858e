#include "tests/support/file_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "tests/support/output_text.h"

namespace support {

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    throw std::system_error(errno, std::generic_category(), "open " + path.string());
  }
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) {
    throw std::system_error(errno, std::generic_category(), "write " + path.string());
  }
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  std::optional<std::string> bytes = read_file(path);
  if (!bytes.has_value() || !is_valid_utf8(*bytes)) {
    return std::nullopt;
  }
  return bytes;
}

bool exists_followed(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string display_path(const std::filesystem::path& path) {
  return decode_lossy(path.native());
}

}  // namespace support
