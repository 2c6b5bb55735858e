// Whole-file replacement that a crash cannot tear.
#ifndef TOVIN_ATOMIC_FILE_H_
#define TOVIN_ATOMIC_FILE_H_

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "tovin/diagnostics.h"
#include "tovin/env.h"
#include "tovin/status.h"

namespace tovin {

// Temporary files of `replace_file_atomically` for `path` are named ".<file name>.XXXXXX" (six
// letters and digits) in the same directory.
bool is_temporary_name_for(const std::filesystem::path& path, std::string_view entry_name);

struct ReplaceOptions {
  // A writer killed midway leaves its temporary file behind. With `stale_before`, the temporaries
  // for the file last modified before that moment are removed first: the caller picks a moment
  // that no live writer's file can predate (the time it took the lock all writers hold, or a
  // generous age).
  std::optional<std::chrono::system_clock::time_point> stale_before;
  // How long to keep trying when the platform refuses the replace because another process holds
  // the file open (Windows). Zero: one try.
  std::chrono::milliseconds retry_for{0};
};

// Writes `content` to a fresh temporary file beside the file `name` in `dir`, makes it durable,
// replaces the file with it and makes the directory entry durable. On failure the file is
// untouched and the temporary file is removed. A new file gets the mode the umask gives; a
// replaced one keeps its mode. A link at `name` is replaced itself, never written through.
Status replace_file_atomically(const env::Directory& dir, std::string_view name,
                               std::string_view content, const ReplaceOptions& options = {});

// The same for `path`, whose directory is reached as it is named (links followed).
Status replace_file_atomically(
    const std::filesystem::path& path, std::string_view content,
    std::optional<std::chrono::system_clock::time_point> stale_before = std::nullopt,
    std::chrono::milliseconds retry_for = std::chrono::milliseconds(0));

// Removes the regular files among the temporaries for `name` in `dir` modified before
// `stale_before`; returns how many. Entries of any other name are left alone. With `report`, each
// stale temporary that is left (one that is not a regular file, or cannot be removed) is told to
// it, one line each.
int remove_stale_temporaries(const env::Directory& dir, std::string_view name,
                             std::chrono::system_clock::time_point stale_before,
                             const DiagnosticSink& report = {});
// The same for `path`'s temporaries.
int remove_stale_temporaries(const std::filesystem::path& path,
                             std::chrono::system_clock::time_point stale_before,
                             const DiagnosticSink& report = {});

}  // namespace tovin

#endif  // TOVIN_ATOMIC_FILE_H_
