// The plugin's CHANGELOG.md: release headings, their dates and the step count between versions.
#ifndef TOVIN_CHANGELOG_H_
#define TOVIN_CHANGELOG_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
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

// All that the version-change block needs from a changelog for the upgrade `from` -> `to`: what
// `step_count` and `date_of` give for those two versions.
struct Summary {
  std::uint64_t step_count = 1;
  std::string old_date = "unknown";
  std::string new_date = "unknown";
};

// Builds a Summary one entry at a time, keeping only what the upgrade needs: the distinct
// versions between the two (at most kMaxCountedSteps; past that the count stays there, far beyond
// any real upgrade) and the two dates. Memory stays small whatever the changelog holds.
class Summarizer {
 public:
  static constexpr std::size_t kMaxCountedSteps = 1024;

  Summarizer(semver::Version from, semver::Version to)
      : from_(std::move(from)), to_(std::move(to)) {}

  void add(const Entry& entry);
  Summary summary() const;

 private:
  semver::Version from_;
  semver::Version to_;
  std::vector<semver::Version> steps_;  // sorted, distinct
  std::optional<std::string> old_date_;
  std::optional<std::string> new_date_;
};

Summary summarize(const std::vector<Entry>& entries, const semver::Version& from,
                  const semver::Version& to);

// The Summary of the changelog file at `path`, read as a stream: memory does not grow with the
// file. Missing, unreadable or too large reads as a changelog without entries, and anything but a
// regular file is reported to `diag` (when given), as for `load`. Headings longer than
// kMaxHeadingBytes are not headings.
inline constexpr std::size_t kMaxHeadingBytes = 256;
Summary summarize_file(const std::filesystem::path& path, const semver::Version& from,
                       const semver::Version& to, const DiagnosticSink& diag = {});

// The Summary of a changelog's bytes handed over in pieces, read as `summarize_file` reads the
// file; a piece may end anywhere, even inside a line.
Summary summarize_pieces(std::span<const std::string_view> pieces, const semver::Version& from,
                         const semver::Version& to);

}  // namespace tovin::changelog

#endif  // TOVIN_CHANGELOG_H_
