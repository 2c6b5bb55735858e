/*
 * Runs std::regex over string views and hands the results back in the kit's own types. The
 * constructor compiles the expression once, and the const methods reuse it: matches() and match()
 * need the whole text to fit, found_in() and search() any part of it. match() and search() share
 * groups_of() to turn the library's results into a PatternMatch.
 */
#include "testkit/pattern.h"

#include <iterator>
#include <regex>
#include <utility>

namespace testkit {

struct Pattern::Compiled {
  std::regex regex;
};

namespace pattern {
namespace {

using Results = std::match_results<std::string_view::const_iterator>;

PatternMatch groups_of(const Results& results) {
  std::vector<std::optional<PatternMatch::Group>> groups;
  groups.reserve(results.size());
  // Group 0 is the whole match. A group that took no part keeps its place as nullopt, so numbers
  // stay aligned: (a)|(b) on "b" gives "b", nothing, "b".
  for (std::size_t n = 0; n < results.size(); ++n) {
    if (results[n].matched) {
      groups.emplace_back(
          PatternMatch::Group{results[n].str(), static_cast<std::size_t>(results.position(n))});
    } else {
      groups.emplace_back(std::nullopt);
    }
  }
  return PatternMatch(std::move(groups));
}

}  // namespace
}  // namespace pattern

// std::regex throws std::regex_error when the expression is malformed, so no Pattern exists
// without a compiled regex at first.
Pattern::Pattern(std::string_view expression)
    : compiled_(std::make_unique<const Compiled>(
          Compiled{std::regex(expression.begin(), expression.end())})) {}

// Destructor and moves are defined below Compiled because unique_ptr needs the complete type to
// delete it. A moved-from Pattern holds null and must not be matched with.
Pattern::~Pattern() = default;
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;

bool Pattern::matches(std::string_view text) const {
  // With b+, "bb" matches and "abb" does not, though found_in() accepts both.
  return std::regex_match(text.begin(), text.end(), compiled_->regex);
}

std::optional<PatternMatch> Pattern::match(std::string_view text) const {
  pattern::Results results;
  if (!std::regex_match(text.begin(), text.end(), results, compiled_->regex)) {
    return std::nullopt;
  }
  return pattern::groups_of(results);
}

bool Pattern::found_in(std::string_view text) const {
  return std::regex_search(text.begin(), text.end(), compiled_->regex);
}

std::optional<PatternMatch> Pattern::search(std::string_view text) const {
  pattern::Results results;
  if (!std::regex_search(text.begin(), text.end(), results, compiled_->regex)) {
    return std::nullopt;
  }
  return pattern::groups_of(results);
}

std::string Pattern::replace(std::string_view text, std::string_view format) const {
  std::string out;
  // Replaces each match and copies the text between unchanged; $1 or $& in the format insert a
  // group or the whole match. The format becomes a std::string because regex_replace takes no
  // string_view.
  std::regex_replace(std::back_inserter(out), text.begin(), text.end(), compiled_->regex,
                     std::string(format));
  return out;
}

}  // namespace testkit
