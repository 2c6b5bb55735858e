/*
 * Lists perch directories without throwing on listing errors and turns their paths into names.
 * Failures are kept at two levels: one in the listing ends the walk and returns what was gathered
 * so far, while one on a single entry skips only that entry.
 */
#include "tests/support/perch_sweep.h"

#include <system_error>

#include "testkit/files.h"

namespace support {

std::vector<std::filesystem::path> swept_perch_dirs(const std::filesystem::path& home) {
  std::vector<std::filesystem::path> dirs;
  std::error_code error;
  for (std::filesystem::directory_iterator it(home / "tovinery", error), end; !error && it != end;
       it.increment(error)) {
    std::error_code entry_error;
    // Follows links: an entry counts when its path leads to a directory.
    if (std::filesystem::is_directory(it->path(), entry_error) && !entry_error) {
      dirs.push_back(it->path());
    }
  }
  return dirs;
}

std::string perch_name_of(const std::filesystem::path& perch_dir) {
  return testkit::display_path(perch_dir.filename());
}

}  // namespace support
