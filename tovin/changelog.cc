#include "tovin/changelog.h"

#include <fmt/core.h>

#include <algorithm>

#include "tovin/env.h"
#include "tovin/file_read.h"

namespace tovin::changelog {

bool Summarizer::cannot_use(const semver::Core& core) const {
  // Precedence compares the numbers first: a version numbered otherwise than `from_` and `to_`, and
  // not between them, is neither of them nor between them, whatever follows its numbers. (A
  // downgrade has `from_` above `to_`, and its dates are still looked up.)
  const std::strong_ordering against_from = semver::compare(core, from_.core());
  const std::strong_ordering against_to = semver::compare(core, to_.core());
  return std::is_neq(against_from) && std::is_neq(against_to) &&
         (std::is_lt(against_from) || std::is_gt(against_to));
}

void Summarizer::add(const Entry& entry) {
  const semver::Version& v = entry.version;
  if (entry.date) {
    // The first dated entry of a version gives its date.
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
  if (at != steps_.end() && *at == v) {
    return;
  }
  if (steps_.size() < kMaxCountedSteps) {
    steps_.insert(at, v);
  } else {
    capped_ = true;
  }
}

Summary Summarizer::summary() const {
  Summary summary;
  summary.step_count = std::max<std::uint64_t>(steps_.size(), 1);
  summary.old_date = old_date_.value_or("unknown");
  summary.new_date = new_date_.value_or("unknown");
  summary.step_count_capped = capped_;
  return summary;
}

bool detail::is_date(std::string_view text) {
  if (text.size() != 10) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if ((i == 4 || i == 7) ? text[i] != '-' : !digit) {
      return false;
    }
  }
  return true;
}

namespace {

constexpr std::size_t kDateLength = 10;  // YYYY-MM-DD

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Finds the headings among the lines of a stream, each byte looked at once, and hands their entries
// to a Summarizer. Nothing of a line is kept but a version's text (up to semver::kLongestKept)
// and a date's ten characters, so no line costs memory, however long; a heading is read exactly as
// `parse_heading` (reference/changelog_text.h) reads the whole line, but for a version longer than
// that.
class HeadingReader {
 public:
  explicit HeadingReader(Summarizer& summarizer) : summarizer_(summarizer) {}

  void feed(std::string_view bytes) {
    while (!bytes.empty()) {
      // Most of a changelog is lines already known to be no heading: skip to their end at once.
      if (state_ == State::kSkip) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
          return;
        }
        bytes.remove_prefix(end);
      }
      const char c = bytes.front();
      bytes.remove_prefix(1);
      if (c == '\n') {
        end_line();
      } else {
        take(c);
      }
    }
  }

  void finish() { end_line(); }

 private:
  enum class State {
    kMark,           // the start of the text: a byte-order mark may come
    kLead,           // blanks before "##"
    kHash,           // after the first '#'
    kHashes,         // after "##": a space or tab must follow
    kBeforeVersion,  // blanks before the version
    kBracketed,      // inside "[...]"
    kBare,           // a version without brackets, up to a space or tab
    kBlankTail,      // a bare version ended by carriage returns: only blanks may follow
    kAfterVersion,   // blanks, then "-" and a date, or anything (no date)
    kBeforeDate,     // blanks after "-"
    kDate,           // the date's ten characters
    kSkip,           // the line is settled: nothing more of it matters
  };

  void take(char c) {
    switch (state_) {
      case State::kMark:
        if (take_mark(c)) {
          return;
        }
        [[fallthrough]];  // no mark: the byte starts the first line
      case State::kLead:
        if (!is_blank(c)) {
          state_ = c == '#' ? State::kHash : State::kSkip;
        }
        return;
      case State::kHash:
        state_ = c == '#' ? State::kHashes : State::kSkip;
        return;
      case State::kHashes:
        state_ = c == ' ' || c == '\t' ? State::kBeforeVersion : State::kSkip;
        return;
      case State::kBeforeVersion:
        if (!is_blank(c)) {
          start_version(c);
        }
        return;
      case State::kBracketed:
        if (c == ']') {
          end_version();
        } else {
          keep(c);
        }
        return;
      case State::kBare:
        take_bare(c);
        return;
      case State::kBlankTail:
        if (!is_blank(c)) {
          state_ = State::kSkip;
        }
        return;
      case State::kAfterVersion:
        if (c == '-') {
          state_ = State::kBeforeDate;
        } else if (!is_blank(c)) {
          add(std::nullopt);
        }
        return;
      case State::kBeforeDate:
      case State::kDate:
        take_date(c);
        return;
      case State::kSkip:
        return;
    }
  }

  // The text's first bytes: a byte-order mark, or the start of the first line. False when `c` is
  // still to be read as the first line's first byte.
  bool take_mark(char c) {
    if (c == detail::kByteOrderMark[mark_at_]) {
      if (++mark_at_ == detail::kByteOrderMark.size()) {
        state_ = State::kLead;
      }
      return true;
    }
    state_ = mark_at_ == 0 ? State::kLead : State::kSkip;
    return state_ == State::kSkip;  // a mark begun and broken spoils the first line
  }

  void start_version(char c) {
    text_.clear();
    returns_ = 0;
    state_ = c == '[' ? State::kBracketed : State::kBare;
    if (c != '[') {
      text_.push_back(c);
    }
  }

  void end_version() {
    read_version();
    state_ = version_ ? State::kAfterVersion : State::kSkip;
  }

  void take_bare(char c) {
    if (c == ' ' || c == '\t') {
      // Carriage returns at the version's end belong to it, and spoil it, unless nothing but
      // blanks follows them to the line's end.
      if (returns_ > 0) {
        state_ = State::kBlankTail;
      } else {
        end_version();
      }
    } else if (c == '\r') {
      ++returns_;
    } else if (returns_ > 0) {
      state_ = State::kSkip;
    } else {
      keep(c);
    }
  }

  void take_date(char c) {
    if (state_ == State::kBeforeDate) {
      if (is_blank(c)) {
        return;
      }
      date_.clear();
      state_ = State::kDate;
    }
    date_.push_back(c);
    if (date_.size() == kDateLength) {
      add(detail::is_date(date_) ? std::optional<std::string>(date_) : std::nullopt);
    }
  }

  // Sets version_ from text_, unless the text is no version or one this upgrade cannot use. A
  // changelog may list a million releases: most are told apart by their numbers alone, without
  // the whole parse.
  void read_version() {
    version_.reset();
    if (const std::optional<semver::Core> core = semver::leading_core(text_);
        core && summarizer_.cannot_use(*core)) {
      return;
    }
    version_ = semver::parse(text_);
  }

  // A heading's version is kept up to the length tovin keeps of any version in a file; a longer
  // one is left unread, so that no heading costs more memory.
  void keep(char c) {
    if (text_.size() == semver::kLongestKept) {
      state_ = State::kSkip;
    } else {
      text_.push_back(c);
    }
  }

  void add(std::optional<std::string> date) {
    summarizer_.add(Entry{std::move(*version_), std::move(date)});
    version_.reset();
    state_ = State::kSkip;
  }

  void end_line() {
    switch (state_) {
      case State::kBare:
      case State::kBlankTail:
        // The line's trailing blanks are no part of the version.
        read_version();
        if (version_) {
          add(std::nullopt);
        }
        break;
      case State::kAfterVersion:
      case State::kBeforeDate:
      case State::kDate:
        add(std::nullopt);
        break;
      default:
        break;
    }
    state_ = State::kLead;
  }

  Summarizer& summarizer_;
  State state_ = State::kMark;
  std::size_t mark_at_ = 0;
  std::string text_;
  std::size_t returns_ = 0;
  std::optional<semver::Version> version_;
  std::string date_;
};

}  // namespace

Summary summarize_file(const std::filesystem::path& path, const semver::Version& from,
                       const semver::Version& to, const DiagnosticSink& diag) {
  const auto report = [&diag](const Status& status) {
    if (diag) {
      diag(status.message() + "; the notice gives one step and unknown dates");
    }
  };
  StatusOr<env::File> fd = open_regular_file(path);
  if (!fd) {
    if (fd.error().code() != StatusCode::kMissing) {
      report(fd.error());
    }
    return Summarizer(from, to).summary();
  }
  Summarizer summarizer(from, to);
  HeadingReader reader(summarizer);
  if (Status read = read_pieces(fd->get(), path,
                                [&reader](std::string_view piece) {
                                  reader.feed(piece);
                                  return true;
                                });
      !read) {
    report(read);
    return Summarizer(from, to).summary();
  }
  reader.finish();
  Summary summary = summarizer.summary();
  if (summary.step_count_capped && diag) {
    diag(fmt::format("{} lists more than {} versions between {} and {}; the notice says {} steps",
                     env::utf8_of(path), Summarizer::kMaxCountedSteps, from.text, to.text,
                     summary.step_count));
  }
  return summary;
}

Summary summarize_pieces(std::span<const std::string_view> pieces, const semver::Version& from,
                         const semver::Version& to) {
  Summarizer summarizer(from, to);
  HeadingReader reader(summarizer);
  for (const std::string_view piece : pieces) {
    reader.feed(piece);
  }
  reader.finish();
  return summarizer.summary();
}

}  // namespace tovin::changelog
