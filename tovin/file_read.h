// Bounded whole-file and descriptor reads that cannot be made to wait by what lies at a path.
#ifndef TOVIN_FILE_READ_H_
#define TOVIN_FILE_READ_H_

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "tovin/env.h"
#include "tovin/status.h"

namespace tovin {

// Reads the whole regular file at `path` (a symbolic link is followed to it), refusing files larger
// than `limit` bytes. The open never waits: anything but a regular file is refused unread. A
// failure's code is kMissing, kNotRegularFile, kTooLarge or kFailed, and its message one line for
// a diagnostic ("<path> is not a regular file; not read" and the like).
StatusOr<std::string> read_file_bounded(const std::filesystem::path& path, std::size_t limit);

// Opens the regular file at `path` for reading, as `read_file_bounded` does but whatever its size,
// for a reader that takes it a piece at a time (`read_pieces`). The same failures (but kTooLarge),
// with the same codes and messages.
StatusOr<env::File> open_regular_file(const std::filesystem::path& path);

// Reads `file` (opened from `path`) to its end in pieces of a fixed size and hands each piece to
// `take`; stops early when `take` returns false. A failed read gives kFailed and
// "cannot read <path>: <reason>". Does not close `file`.
Status read_pieces(env::NativeFile file, const std::filesystem::path& path,
                   const std::function<bool(std::string_view piece)>& take);

// Reads `file` to its end, refusing more than `limit` bytes (code kTooLarge). Does not close it.
StatusOr<std::string> read_fd_bounded(env::NativeFile file, std::size_t limit);

}  // namespace tovin

#endif  // TOVIN_FILE_READ_H_
