// The plugin's CHANGELOG.md: release headings, their dates and the step count between versions.
#ifndef TOVIN_CHANGELOG_H_
#define TOVIN_CHANGELOG_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovin/diagnostics.h"
#include "tovin/semver.h"

namespace tovin::changelog {

struct Entry {
  semver::Version version;
  std::optional<std::string> date;  // YYYY-MM-DD when the heading carries one
};

// Release entries in file order, from headings of the form "## [X.Y.Z] - YYYY-MM-DD" (brackets and
// date optional). Tolerates a byte-order mark, CRLF line ends, an "Unreleased" section and any
// other line; a heading whose version is not a valid semantic version is skipped.
std::vector<Entry> parse(std::string_view text);

// The entries of the changelog file at `path`; empty when it is missing, unreadable or too large.
// Anything but a regular file (a FIFO, a device) is never opened for a blocking read: it is
// reported to `diag` (when given) and counts as missing.
std::vector<Entry> load(const std::filesystem::path& path, const DiagnosticSink& diag = {});

// Number of distinct released versions v with old < v <= new_version, never less than 1: an
// upgrade is at least one step even when the changelog lacks the new entry.
std::uint64_t step_count(const std::vector<Entry>& entries, const semver::Version& old_version,
                         const semver::Version& new_version);

// The date of `version`'s entry, or "unknown" when it has none.
std::string date_of(const std::vector<Entry>& entries, const semver::Version& version);

}  // namespace tovin::changelog

#endif  // TOVIN_CHANGELOG_H_
