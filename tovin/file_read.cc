/*
 * Opens files and reads them either whole into a string or piece by piece through a callback. Both
 * path-based openers share one helper that checks the size before any content is read, and both
 * whole reads share one loop that counts the bytes again as they arrive. Failures on the
 * path-based routes are reworded to name the path.
 */
#include "tovin/file_read.h"

#include <fmt/core.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "tovin/fault_point.h"

namespace tovin {

namespace {

Status read_error(const std::filesystem::path& path, StatusCode code) {
  const std::string shown = env::utf8_of(path);
  switch (code) {
    case StatusCode::kMissing:
      return Status::error(code, fmt::format("{} does not exist", shown));
    case StatusCode::kNotRegularFile:
      return Status::error(code, fmt::format("{} is not a regular file; not read", shown));
    case StatusCode::kTooLarge:
      return Status::error(code, fmt::format("{} is too large; not read", shown));
    // These codes get the general message below; listing them instead of using a default lets the
    // compiler warn when a new code is not handled.
    case StatusCode::kOk:
    case StatusCode::kFailed:
    case StatusCode::kOutcomeUnknown:
    case StatusCode::kInUse:
    case StatusCode::kLink:
      break;
  }
  return Status::error(fmt::format("cannot read {}", shown));
}

// Reads `file` to its end, as `read_fd_bounded` does, with room made up front for `expected`
// bytes: a string grown by doubling would hold the old and the new copy at once, which for a file
// near `limit` costs half as much memory again.
StatusOr<std::string> read_to_end(env::NativeFile file, std::size_t limit, std::uint64_t expected) {
  std::string content;
  // The smaller of the two sizes fits size_t, and an expected size of 0 just lets the string grow
  // as it is filled.
  content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, limit)));
  char buffer[16384];
  while (true) {
    const StatusOr<std::size_t> n = env::read_some(file, buffer, sizeof buffer);
    if (!n) {
      return Status::error("cannot read the input");
    }
    if (*n == 0) {
      break;
    }
    // Checked before appending, so content never passes the limit: with limit 10 and 8 bytes held,
    // 2 more are accepted and 3 are refused.
    if (content.size() + *n > limit) {
      return Status::error(StatusCode::kTooLarge, "the input is too large");
    }
    content.append(buffer, *n);
  }
  return content;
}

StatusOr<env::OpenedFile> open_regular_bounded(const std::filesystem::path& path,
                                               std::size_t limit) {
  fault_point("file-open", path);
  StatusOr<env::OpenedFile> opened = env::open_for_reading(path);
  if (!opened) {
    return read_error(path, opened.error().code());
  }
  if (opened->size > limit) {
    return read_error(path, StatusCode::kTooLarge);
  }
  return opened;
}

}  // namespace

StatusOr<std::string> read_fd_bounded(env::NativeFile file, std::size_t limit) {
  return read_to_end(file, limit, 0);
}

StatusOr<env::File> open_regular_file(const std::filesystem::path& path) {
  StatusOr<env::OpenedFile> opened =
      open_regular_bounded(path, std::numeric_limits<std::size_t>::max());
  if (!opened) {
    return opened.error();
  }
  // The file is a member of a local, so without the move it would not be treated as an rvalue
  // here.
  return std::move(opened->file);
}

Status read_pieces(env::NativeFile file, const std::filesystem::path& path,
                   const std::function<bool(std::string_view piece)>& take) {
  char buffer[65536];
  while (true) {
    const StatusOr<std::size_t> n = env::read_some(file, buffer, sizeof buffer);
    if (!n) {
      return Status::error(
          fmt::format("cannot read {}: {}", env::utf8_of(path), n.error().message()));
    }
    // The end of the file is tested first, so take never sees an empty piece. Each view points
    // into the reused buffer, so take must copy what it keeps. Stopping early also returns ok; a
    // caller that needs to tell the two apart must note it in take.
    if (*n == 0 || !take(std::string_view(buffer, *n))) {
      return Status::ok();
    }
  }
}

StatusOr<std::string> read_file_bounded(const std::filesystem::path& path, std::size_t limit) {
  // The size checked at opening sizes the buffer too: one fstat per file on the idle path.
  StatusOr<env::OpenedFile> opened = open_regular_bounded(path, limit);
  if (!opened) {
    return opened.error();
  }
  StatusOr<std::string> content = read_to_end(opened->file.get(), limit, opened->size);
  // A file that grew past the limit after it was opened still ends here as kTooLarge. Only the
  // code is carried over, since the loop's own message does not know the path.
  if (!content) {
    return read_error(path, content.error().code());
  }
  return content;
}

}  // namespace tovin
