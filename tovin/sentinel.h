// The version sentinel `last-seen-version.json` in the home directory: the version a hook last saw.
#ifndef TOVIN_SENTINEL_H_
#define TOVIN_SENTINEL_H_

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tovin/diagnostics.h"
#include "tovin/semver.h"
#include "tovin/status.h"

namespace tovin::sentinel {

// Tovin writes a few dozen bytes, yet any JSON object holding a version is a sentinel, however
// large, padded or escaped: it is read as a stream, keeping only the `version` member.
inline constexpr std::string_view kFileName = "last-seen-version.json";

std::filesystem::path path_in(const std::filesystem::path& home);

enum class State {
  kAbsent,      // no file
  kMalformed,   // not a regular file, not UTF-8, not a JSON object, or no valid "version"
  kUnreadable,  // a file this process may not (or cannot) read, or whose version is longer than
                // semver::kLongestKept: it may hold any version, so it must be neither replaced
                // nor taken for a first install
  kValid,
};

struct Reading {
  State state = State::kAbsent;
  std::optional<semver::Version> version;  // set when state is kValid
  // Why a file that exists was not read (a FIFO, device or socket in the sentinel's place, a file
  // it may not open, a failed read), worth a line to the user; empty for a plain absent or
  // malformed sentinel.
  std::string problem;
};

// The version a sentinel's content records, or none when the content is malformed (not UTF-8, not
// a JSON object, or no valid "version"). `read` judges a file's bytes by this.
std::optional<semver::Version> parse(std::string_view content);

// Reads the sentinel without ever waiting on it. A symbolic link is followed when it leads to a
// regular file; anything that is not a regular file reads as malformed, with a problem.
Reading read(const std::filesystem::path& home);

// The sentinel's content for `version`: {"version":"<version>"}.
std::string render(const semver::Version& version);

// Replaces the sentinel atomically: a temporary file in the home directory is written, flushed to
// disk and renamed over the sentinel, so readers see the old or the new file, never a torn one.
// The rename replaces a symbolic link itself: tovin never writes through a link to another file.
// With `stale_before`, temporaries left by killed writers and modified before it are removed first.
// A replace the platform refuses because another process holds the sentinel open (Windows) is
// tried again for `retry_for`; past it the write fails and the sentinel is as it was.
Status write(const std::filesystem::path& home, const semver::Version& version,
             std::optional<std::chrono::system_clock::time_point> stale_before = std::nullopt,
             std::chrono::milliseconds retry_for = std::chrono::milliseconds(0));

// Removes the temporaries that writers of the sentinel killed midway left, those modified before
// `stale_before`; each one that stays is told to `report`.
void clear_stale_temporaries(const std::filesystem::path& home,
                             std::chrono::system_clock::time_point stale_before,
                             const DiagnosticSink& report);

}  // namespace tovin::sentinel

#endif  // TOVIN_SENTINEL_H_
