// Bounded whole-file and descriptor reads.
#ifndef TOVIN_FILE_READ_H_
#define TOVIN_FILE_READ_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tovin {

enum class ReadError { kMissing, kTooLarge, kIoError };

struct ReadResult {
  std::optional<std::string> content;  // set on success
  ReadError error = ReadError::kIoError;
};

// Reads the whole file, refusing files larger than `limit` bytes.
ReadResult read_file_bounded(const std::filesystem::path& path, std::size_t limit);

// Reads `fd` to its end (retrying on EINTR), refusing more than `limit` bytes. Does not close it.
ReadResult read_fd_bounded(int fd, std::size_t limit);

}  // namespace tovin

#endif  // TOVIN_FILE_READ_H_
