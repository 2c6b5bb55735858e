// Whole-file reads and writes for the fixtures.
#ifndef TESTS_SUPPORT_FILE_IO_H_
#define TESTS_SUPPORT_FILE_IO_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace support {

// Creates or truncates `path` and writes `bytes`; throws std::system_error naming the path.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// The whole file when it can be read and is valid UTF-8, else nothing.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

// True when the metadata of `path` can be read, links followed.
bool exists_followed(const std::filesystem::path& path);

// A path as text for messages, with bytes that are not UTF-8 shown as U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace support

#endif  // TESTS_SUPPORT_FILE_IO_H_
