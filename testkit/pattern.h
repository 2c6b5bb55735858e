// Regular expressions for checks: std::regex (ECMAScript grammar) behind a small class, so that
// its compiler and matcher templates are instantiated once, in this file of the kit, rather than
// again in every test batch that matches a line. What a pattern accepts is std::regex's answer.
#ifndef TESTKIT_PATTERN_H_
#define TESTKIT_PATTERN_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testkit {

// The groups of one match: group 0 is the whole match; a group that took no part is absent.
class PatternMatch {
 public:
  struct Group {
    std::string text;
    std::size_t position;  // where it starts in the text matched
  };

  explicit PatternMatch(std::vector<std::optional<Group>> groups) : groups_(std::move(groups)) {}

  // Group `n`'s text, empty when it took no part (as std::smatch's str() gives it).
  std::string operator[](std::size_t n) const {
    return n < groups_.size() && groups_[n] ? groups_[n]->text : std::string();
  }
  // Whether group `n` took part in the match.
  bool matched(std::size_t n) const { return n < groups_.size() && groups_[n].has_value(); }
  // Where group `n` starts in the text matched, when it took part.
  std::optional<std::size_t> position(std::size_t n) const {
    return matched(n) ? std::optional<std::size_t>(groups_[n]->position) : std::nullopt;
  }

 private:
  std::vector<std::optional<Group>> groups_;
};

// One compiled regular expression. An invalid expression throws std::regex_error when built.
class Pattern {
 public:
  explicit Pattern(std::string_view expression);
  ~Pattern();
  Pattern(Pattern&&) noexcept;
  Pattern& operator=(Pattern&&) noexcept;
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // Whether the whole of `text` matches (std::regex_match).
  bool matches(std::string_view text) const;
  // The groups when the whole of `text` matches.
  std::optional<PatternMatch> match(std::string_view text) const;
  // Whether a part of `text` matches (std::regex_search).
  bool found_in(std::string_view text) const;
  // The groups of the first part of `text` that matches.
  std::optional<PatternMatch> search(std::string_view text) const;
  // `text` with every match replaced by `format`, where $1.. stand for the groups
  // (std::regex_replace).
  std::string replace(std::string_view text, std::string_view format) const;

 private:
  struct Compiled;
  std::unique_ptr<const Compiled> compiled_;
};

}  // namespace testkit

#endif  // TESTKIT_PATTERN_H_
