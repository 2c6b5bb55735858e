// Bounded whole-file and descriptor reads that cannot be made to wait by what lies at a path.
#ifndef TOVIN_FILE_READ_H_
#define TOVIN_FILE_READ_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tovin {

enum class ReadError {
  kMissing,
  kNotRegularFile,  // a FIFO, device, socket or directory: never read
  kTooLarge,
  kIoError,
};

struct ReadResult {
  std::optional<std::string> content;  // set on success
  ReadError error = ReadError::kIoError;
};

// Reads the whole regular file at `path` (a symbolic link is followed to it), refusing files larger
// than `limit` bytes. The open never waits: anything but a regular file is refused unread.
ReadResult read_file_bounded(const std::filesystem::path& path, std::size_t limit);

// Reads `fd` to its end (retrying on EINTR), refusing more than `limit` bytes. Does not close it.
ReadResult read_fd_bounded(int fd, std::size_t limit);

// "<path> is not a regular file" and the like: one line for a diagnostic.
std::string describe_read_error(const std::filesystem::path& path, ReadError error);

}  // namespace tovin

#endif  // TOVIN_FILE_READ_H_
