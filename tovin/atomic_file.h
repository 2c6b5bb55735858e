// Whole-file replacement that a crash cannot tear.
#ifndef TOVIN_ATOMIC_FILE_H_
#define TOVIN_ATOMIC_FILE_H_

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "tovin/diagnostics.h"
#include "tovin/status.h"

namespace tovin {

// Temporary files of `replace_file_atomically` for `path` are named ".<file name>.XXXXXX" (six
// characters from mkstemp's alphabet) in the same directory.
bool is_temporary_name_for(const std::filesystem::path& path, std::string_view entry_name);

// Writes `content` to a fresh temporary file beside `path`, fsyncs it, renames it over `path` and
// fsyncs the directory. On failure `path` is untouched and the temporary file is removed.
//
// A writer killed midway leaves its temporary file behind. With `stale_before`, the temporaries
// for `path` last modified before that moment are removed first: the caller picks a moment that no
// live writer's file can predate (the time it took the lock all writers hold, or a generous age).
Status replace_file_atomically(
    const std::filesystem::path& path, std::string_view content,
    std::optional<std::chrono::system_clock::time_point> stale_before = std::nullopt);

// Removes the regular files among `path`'s temporaries modified before `stale_before`; returns how
// many. Entries of any other name are left alone. With `report`, each stale temporary that is left
// (one that is not a regular file, or cannot be removed) is told to it, one line each.
int remove_stale_temporaries(const std::filesystem::path& path,
                             std::chrono::system_clock::time_point stale_before,
                             const DiagnosticSink& report = {});

}  // namespace tovin

#endif  // TOVIN_ATOMIC_FILE_H_
