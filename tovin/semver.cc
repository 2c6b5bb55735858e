#include "tovin/semver.h"

#include <algorithm>

namespace tovin::semver {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Also true for an empty string, so `parse_number` and `valid_identifiers` test for emptiness
// first.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), is_digit);
}

// The piece of `s` from `at` to the next '.' (or the end), and `at` moved past that dot; `at` is
// npos once the last piece is taken.
std::string_view next_piece(std::string_view s, std::size_t& at) {
  const std::size_t dot = s.find('.', at);
  const std::string_view piece = s.substr(at, dot == std::string_view::npos ? dot : dot - at);
  at = dot == std::string_view::npos ? dot : dot + 1;
  return piece;
}

// A numeric identifier: digits only, no leading zero unless it is "0". No size bounds it.
bool valid_number(std::string_view s) {
  return !s.empty() && all_digits(s) && (s.size() == 1 || s.front() != '0');
}

// Dot-separated identifiers, none empty, each of [0-9A-Za-z-]; pre-release identifiers that are
// numeric also take no leading zero.
bool valid_identifiers(std::string_view s, bool numeric_leading_zero_ok) {
  std::size_t at = 0;
  while (at != std::string_view::npos) {
    const std::string_view id = next_piece(s, at);
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return false;
    }
    if (!numeric_leading_zero_ok && all_digits(id) && !valid_number(id)) {
      return false;
    }
  }
  return true;
}

// Two runs of digits by value, whatever their length: without leading zeros the longer is the
// larger, and of equal length the first differing digit decides.
std::strong_ordering compare_digits(std::string_view a, std::string_view b) {
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) {
    return a.size() <=> b.size();
  }
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    return compare_digits(a, b);
  }
  if (a_numeric != b_numeric) {
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return a.compare(b) <=> 0;
}

// Identifier by identifier; of two runs that agree as far as the shorter goes, it sorts first.
std::strong_ordering compare_prerelease(std::string_view a, std::string_view b) {
  std::size_t at_a = 0;
  std::size_t at_b = 0;
  while (at_a != std::string_view::npos && at_b != std::string_view::npos) {
    const std::string_view id_a = next_piece(a, at_a);
    const std::string_view id_b = next_piece(b, at_b);
    if (auto c = compare_identifier(id_a, id_b); std::is_neq(c)) {
      return c;
    }
  }
  const bool a_ended = at_a == std::string_view::npos;
  const bool b_ended = at_b == std::string_view::npos;
  if (a_ended == b_ended) {
    return std::strong_ordering::equal;
  }
  return a_ended ? std::strong_ordering::less : std::strong_ordering::greater;
}

// The digits that start `text` at `at`, and `at` moved past them.
std::string_view leading_digits(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && is_digit(text[at])) {
    ++at;
  }
  return text.substr(start, at - start);
}

}  // namespace

std::strong_ordering compare(const Core& a, const Core& b) {
  if (auto c = compare_digits(a.major, b.major); std::is_neq(c)) {
    return c;
  }
  if (auto c = compare_digits(a.minor, b.minor); std::is_neq(c)) {
    return c;
  }
  return compare_digits(a.patch, b.patch);
}

std::optional<Core> leading_core(std::string_view text) {
  std::size_t at = 0;
  Core core;
  for (std::string_view* part : {&core.major, &core.minor, &core.patch}) {
    if (part != &core.major) {
      if (at == text.size() || text[at] != '.') {
        return std::nullopt;
      }
      ++at;
    }
    *part = leading_digits(text, at);
    if (part->empty()) {
      return std::nullopt;
    }
  }
  if (at != text.size() && text[at] != '-' && text[at] != '+') {
    return std::nullopt;
  }
  return core;
}

Core Version::core() const {
  return leading_core(text).value_or(Core{});
}

std::string_view Version::prerelease() const {
  // The core holds no '-', and no '-' before the first '+' belongs to the build.
  const std::string_view head = std::string_view(text).substr(0, text.find('+'));
  const std::size_t dash = head.find('-');
  return dash == std::string_view::npos ? std::string_view() : head.substr(dash + 1);
}

std::string_view Version::build() const {
  const std::size_t plus = text.find('+');
  return plus == std::string::npos ? std::string_view() : std::string_view(text).substr(plus + 1);
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = compare(a.core(), b.core()); std::is_neq(c)) {
    return c;
  }
  const std::string_view pre_a = a.prerelease();
  const std::string_view pre_b = b.prerelease();
  // A pre-release sorts before its release.
  if (pre_a.empty() != pre_b.empty()) {
    return pre_a.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  return pre_a.empty() ? std::strong_ordering::equal : compare_prerelease(pre_a, pre_b);
}

std::optional<Version> parse(std::string_view text) {
  std::string_view rest = text;
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(rest.substr(plus + 1), /*numeric_leading_zero_ok=*/true)) {
      return std::nullopt;
    }
    rest = rest.substr(0, plus);
  }
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    if (!valid_identifiers(rest.substr(dash + 1), /*numeric_leading_zero_ok=*/false)) {
      return std::nullopt;
    }
    rest = rest.substr(0, dash);
  }
  std::size_t at = 0;
  for (int part = 0; part < 3; ++part) {
    if (at == std::string_view::npos || !valid_number(next_piece(rest, at))) {
      return std::nullopt;
    }
  }
  if (at != std::string_view::npos) {
    return std::nullopt;  // a fourth part
  }
  return Version{std::string(text)};
}

}  // namespace tovin::semver
