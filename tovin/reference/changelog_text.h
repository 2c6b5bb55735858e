// The whole-text changelog reader: every entry of a CHANGELOG.md held in memory at once. tovin
// itself never runs it (it reads the file as a stream, changelog.h); it is the plain statement of
// a heading that tests and fuzz targets hold the stream to, and what the fault stand-in reads.
#ifndef TOVIN_REFERENCE_CHANGELOG_TEXT_H_
#define TOVIN_REFERENCE_CHANGELOG_TEXT_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovin/changelog.h"
#include "tovin/semver.h"

namespace tovin::changelog {

// The entry a heading line declares, or none. The line is trimmed of spaces, tabs and carriage
// returns; it must start with "##" and a space or tab; then comes the version, in brackets or up to
// the next space or tab, and optionally "-" and a date, whose first ten characters count.
std::optional<Entry> parse_heading(std::string_view line);

// Release entries in file order. Tolerates a byte-order mark, CRLF line ends, an "Unreleased"
// section and any other line; a heading whose version is not a valid semantic version is skipped.
std::vector<Entry> parse(std::string_view text);

// The entries of the changelog file at `path`, read whole; empty when it is missing or cannot be
// read (anything but a regular file is never opened for a blocking read).
std::vector<Entry> load(const std::filesystem::path& path);

// Number of distinct released versions v with old < v <= new_version, never less than 1.
std::uint64_t step_count(const std::vector<Entry>& entries, const semver::Version& old_version,
                         const semver::Version& new_version);

// The date of `version`'s first dated entry, or "unknown" when it has none.
std::string date_of(const std::vector<Entry>& entries, const semver::Version& version);

// What `step_count` and `date_of` give for the upgrade, as one Summary.
Summary summarize(const std::vector<Entry>& entries, const semver::Version& from,
                  const semver::Version& to);

}  // namespace tovin::changelog

#endif  // TOVIN_REFERENCE_CHANGELOG_TEXT_H_
