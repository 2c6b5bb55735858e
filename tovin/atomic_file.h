// Whole-file replacement that a crash cannot tear.
#ifndef TOVIN_ATOMIC_FILE_H_
#define TOVIN_ATOMIC_FILE_H_

#include <filesystem>
#include <string_view>

#include "tovin/status.h"

namespace tovin {

// Writes `content` to a fresh temporary file beside `path`, fsyncs it, renames it over `path` and
// fsyncs the directory. On failure `path` is untouched and the temporary file is removed.
Status replace_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace tovin

#endif  // TOVIN_ATOMIC_FILE_H_
