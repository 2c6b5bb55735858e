// The plugin's CHANGELOG.md: release headings, their dates and the step count between versions.
//
// Two halves. What tovin runs is the streaming summary here (`summarize_file`, and `Summarizer`
// and `summarize_pieces` under it): the file is read a piece at a time, each byte once, and only
// the upgrade's own steps and two dates are kept, so neither memory nor the answer depends on the
// file's size. The whole-text reader (`parse`, `load`, `step_count`, `date_of`, in
// reference/changelog_text.h, outside the product library) holds a changelog's every entry in
// memory; only tests, fuzz targets and the fault stand-in use it, as the plain statement of what
// the stream must give.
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

// One release heading: "## [X.Y.Z] - YYYY-MM-DD" (brackets and date optional).
struct Entry {
  semver::Version version;
  std::optional<std::string> date;  // YYYY-MM-DD when the heading carries one
};

// All that the version-change block needs from a changelog for the upgrade `from` -> `to`: the
// number of distinct released versions v with from < v <= to (never less than 1: an upgrade is at
// least one step even when the changelog lacks the new entry) and the dates of the two versions'
// first dated headings.
struct Summary {
  std::uint64_t step_count = 1;
  std::string old_date = "unknown";
  std::string new_date = "unknown";
  // More than Summarizer::kMaxCountedSteps distinct steps were listed; step_count says that many.
  bool step_count_capped = false;
};

// Builds a Summary one entry at a time, keeping only what the upgrade needs: the distinct
// versions between the two (at most kMaxCountedSteps, far beyond any real upgrade; past that the
// count stays there and says so) and the two dates.
class Summarizer {
 public:
  static constexpr std::size_t kMaxCountedSteps = 1024;

  Summarizer(semver::Version from, semver::Version to)
      : from_(std::move(from)), to_(std::move(to)) {}

  // True when no version with these numbers can change the summary.
  bool cannot_use(const semver::Core& core) const;

  void add(const Entry& entry);
  Summary summary() const;

 private:
  semver::Version from_;
  semver::Version to_;
  std::vector<semver::Version> steps_;  // sorted, distinct
  bool capped_ = false;
  std::optional<std::string> old_date_;
  std::optional<std::string> new_date_;
};

// The Summary of the changelog file at `path`, read as a stream. A missing file reads as a
// changelog without entries. So does one that cannot be used (anything but a regular file, never
// opened for a blocking read; a file it may not read; a failed read), which is also reported to
// `diag` (when given), as is a step count that reached its cap.
Summary summarize_file(const std::filesystem::path& path, const semver::Version& from,
                       const semver::Version& to, const DiagnosticSink& diag = {});

// The Summary of a changelog's bytes handed over in pieces, read as `summarize_file` reads the
// file; a piece may end anywhere, even inside a line.
Summary summarize_pieces(std::span<const std::string_view> pieces, const semver::Version& from,
                         const semver::Version& to);

namespace detail {

// What both readers of a heading share.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// YYYY-MM-DD, digits only where digits go.
bool is_date(std::string_view text);

}  // namespace detail
}  // namespace tovin::changelog

#endif  // TOVIN_CHANGELOG_H_
