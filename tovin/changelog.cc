#include "tovin/changelog.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tovin/file_read.h"

namespace tovin::changelog {
namespace {

// Larger than any real changelog; a file past this is not read into memory.
constexpr std::size_t kMaxChangelogBytes = std::size_t{16} * 1024 * 1024;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_space(char c) {
  return c == ' ' || c == '\t';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (is_space(s.front()) || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (is_space(s.back()) || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

bool is_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') {
    return false;
  }
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (!is_digit(s[i])) {
      return false;
    }
  }
  return true;
}

// "## [1.2.3] - 2024-01-31", "## 1.2.3 - 2024-01-31", "## [1.2.3]"; anything else is no entry.
std::optional<Entry> parse_heading(std::string_view line) {
  line = trim(line);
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
    if (date.size() >= 10 && is_date(date.substr(0, 10))) {
      entry.date = std::string(date.substr(0, 10));
    }
  }
  return entry;
}

}  // namespace

std::vector<Entry> parse(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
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

std::vector<Entry> load(const std::filesystem::path& path, const DiagnosticSink& diag) {
  StatusOr<std::string> read = read_file_bounded(path, kMaxChangelogBytes);
  if (!read) {
    if (read.status().code() == StatusCode::kNotRegularFile && diag) {
      diag(read.status().message());
    }
    return {};
  }
  return parse(*read);
}

std::uint64_t step_count(const std::vector<Entry>& entries, const semver::Version& old_version,
                         const semver::Version& new_version) {
  std::vector<const semver::Version*> in_range;
  for (const Entry& entry : entries) {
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
  return std::max<std::uint64_t>(distinct, 1);
}

std::string date_of(const std::vector<Entry>& entries, const semver::Version& version) {
  for (const Entry& entry : entries) {
    if (entry.version == version && entry.date) {
      return *entry.date;
    }
  }
  return "unknown";
}

void Summarizer::add(const Entry& entry) {
  const semver::Version& v = entry.version;
  if (entry.date) {
    // The first dated entry of a version gives its date, as in date_of.
    if (!old_date_ && v == from_) {
      old_date_ = entry.date;
    }
    if (!new_date_ && v == to_) {
      new_date_ = entry.date;
    }
  }
  if (!(from_ < v && v <= to_)) {
    return;
  }
  const auto at = std::lower_bound(steps_.begin(), steps_.end(), v);
  if ((at == steps_.end() || *at != v) && steps_.size() < kMaxCountedSteps) {
    steps_.insert(at, v);
  }
}

Summary Summarizer::summary() const {
  Summary summary;
  summary.step_count = std::max<std::uint64_t>(steps_.size(), 1);
  summary.old_date = old_date_.value_or("unknown");
  summary.new_date = new_date_.value_or("unknown");
  return summary;
}

Summary summarize(const std::vector<Entry>& entries, const semver::Version& from,
                  const semver::Version& to) {
  Summarizer summarizer(from, to);
  for (const Entry& entry : entries) {
    summarizer.add(entry);
  }
  return summarizer.summary();
}

namespace {

// Feeds the headings among the lines of a stream to a Summarizer. Only a line short enough to be a
// heading is kept; a longer one is skipped to its end, so no line costs memory.
class HeadingScanner {
 public:
  explicit HeadingScanner(Summarizer& summarizer) : summarizer_(summarizer) {}

  void feed(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t newline = bytes.find('\n');
      take(bytes.substr(0, newline));
      if (newline == std::string_view::npos) {
        return;
      }
      end_line();
      bytes.remove_prefix(newline + 1);
    }
  }

  void finish() {
    if (!line_.empty() || too_long_) {
      end_line();
    }
  }

 private:
  void take(std::string_view piece) {
    if (too_long_) {
      return;
    }
    if (line_.size() + piece.size() > kMaxHeadingBytes + kByteOrderMark.size()) {
      too_long_ = true;
      line_.clear();
      return;
    }
    line_.append(piece);
  }

  void end_line() {
    std::string_view line = line_;
    if (first_line_ && line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
      line.remove_prefix(kByteOrderMark.size());
    }
    if (!too_long_ && line.size() <= kMaxHeadingBytes) {
      if (std::optional<Entry> entry = parse_heading(line)) {
        summarizer_.add(*entry);
      }
    }
    line_.clear();
    too_long_ = false;
    first_line_ = false;
  }

  Summarizer& summarizer_;
  std::string line_;
  bool too_long_ = false;
  bool first_line_ = true;
};

}  // namespace

Summary summarize_file(const std::filesystem::path& path, const semver::Version& from,
                       const semver::Version& to, const DiagnosticSink& diag) {
  const Summary none = Summarizer(from, to).summary();
  StatusOr<UniqueFd> fd = open_file_bounded(path, kMaxChangelogBytes);
  if (!fd) {
    if (fd.status().code() == StatusCode::kNotRegularFile && diag) {
      diag(fd.status().message());
    }
    return none;
  }
  Summarizer summarizer(from, to);
  HeadingScanner scanner(summarizer);
  char buffer[65536];
  std::size_t total = 0;
  while (true) {
    const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return none;  // as for an unreadable file
    }
    if (n == 0) {
      break;
    }
    total += static_cast<std::size_t>(n);
    if (total > kMaxChangelogBytes) {
      return none;  // grew past the limit while being read: too large, as for `load`
    }
    scanner.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  scanner.finish();
  return summarizer.summary();
}

Summary summarize_pieces(std::span<const std::string_view> pieces, const semver::Version& from,
                         const semver::Version& to) {
  Summarizer summarizer(from, to);
  HeadingScanner scanner(summarizer);
  for (const std::string_view piece : pieces) {
    scanner.feed(piece);
  }
  scanner.finish();
  return summarizer.summary();
}

}  // namespace tovin::changelog
