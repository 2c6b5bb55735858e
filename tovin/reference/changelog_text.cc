/*
 * Reads a changelog held whole in memory: the text is split into lines, each version heading
 * becomes an entry in file order, and the remaining functions answer questions over that list.
 * `step_count` and `date_of` search it directly, while `summarize` feeds it entry by entry to a
 * `Summarizer`. An unreadable file gives an empty list, just like a changelog without version
 * headings.
 */
#include "tovin/reference/changelog_text.h"

#include <algorithm>
#include <limits>

#include "tovin/file_read.h"

namespace tovin::changelog {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t';
}

// Dropping '\r' as well lets files with CRLF line ends parse alike.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (is_space(s.front()) || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (is_space(s.back()) || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

std::optional<Entry> parse_heading(std::string_view line) {
  line = trim(line);
  // A deeper heading such as "### 1.2.0" fails here, its third character being '#'.
  if (line.size() < 3 || line.substr(0, 2) != "##" || !is_space(line[2])) {
    return std::nullopt;
  }
  std::string_view rest = trim(line.substr(3));
  std::string_view version_text;
  if (!rest.empty() && rest.front() == '[') {
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    // For "[1.2.0]" `close` is 6, so five characters from index 1 give "1.2.0".
    version_text = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
  } else {
    std::size_t end = 0;
    while (end < rest.size() && !is_space(rest[end])) {
      ++end;
    }
    version_text = rest.substr(0, end);
    rest = rest.substr(end);
  }
  std::optional<semver::Version> version = semver::parse(version_text);
  if (!version) {
    return std::nullopt;  // "Unreleased" and other sections
  }
  Entry entry{std::move(*version), std::nullopt};
  rest = trim(rest);
  if (!rest.empty() && rest.front() == '-') {
    std::string_view date = trim(rest.substr(1));
    // Text after the tenth character is ignored, and a malformed date leaves the entry undated but
    // still counted.
    if (date.size() >= 10 && detail::is_date(date.substr(0, 10))) {
      entry.date = std::string(date.substr(0, 10));
    }
  }
  return entry;
}

std::vector<Entry> parse(std::string_view text) {
  // Left in place, the mark would hide a heading on the first line, since `trim` does not remove
  // it.
  if (text.starts_with(detail::kByteOrderMark)) {
    text.remove_prefix(detail::kByteOrderMark.size());
  }
  std::vector<Entry> entries;
  while (!text.empty()) {
    std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (std::optional<Entry> entry = parse_heading(line)) {
      entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

std::vector<Entry> load(const std::filesystem::path& path) {
  StatusOr<std::string> read = read_file_bounded(path, std::numeric_limits<std::size_t>::max());
  if (!read) {
    return {};
  }
  return parse(*read);
}

std::uint64_t step_count(const std::vector<Entry>& entries, const semver::Version& old_version,
                         const semver::Version& new_version) {
  std::vector<const semver::Version*> in_range;
  for (const Entry& entry : entries) {
    // The old version is excluded and the new one included: from 1.0.0 to 1.2.0, entries 1.1.0 and
    // 1.2.0 count, giving 2.
    if (old_version < entry.version && entry.version <= new_version) {
      in_range.push_back(&entry.version);
    }
  }
  // A version listed twice is still one step.
  std::sort(in_range.begin(), in_range.end(),
            [](const semver::Version* a, const semver::Version* b) { return *a < *b; });
  auto last =
      std::unique(in_range.begin(), in_range.end(),
                  [](const semver::Version* a, const semver::Version* b) { return *a == *b; });
  const auto distinct = static_cast<std::uint64_t>(last - in_range.begin());
  // An upgrade with no entry in range still reports one step.
  return std::max<std::uint64_t>(distinct, 1);
}

std::string date_of(const std::vector<Entry>& entries, const semver::Version& version) {
  for (const Entry& entry : entries) {
    // An undated entry is passed over, so a later duplicate can supply the date.
    if (entry.version == version && entry.date) {
      return *entry.date;
    }
  }
  return "unknown";
}

Summary summarize(const std::vector<Entry>& entries, const semver::Version& from,
                  const semver::Version& to) {
  Summarizer summarizer(from, to);
  for (const Entry& entry : entries) {
    summarizer.add(entry);
  }
  return summarizer.summary();
}

}  // namespace tovin::changelog
