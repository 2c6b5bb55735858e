/*
 * Parses a version by cutting it from the right: build metadata first, then the pre-release, then
 * the three core numbers. Each piece is checked as it is cut, and one bad piece refuses the whole
 * text. The ordering relies on what parsing has established, above all that numeric pre-release
 * identifiers have no leading zeros.
 */
#include "tovin/semver.h"

#include <algorithm>
#include <charconv>
#include <limits>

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

// A numeric identifier: digits only, no leading zero unless it is "0", fits 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A number past 64 bits fails here: 18446744073709551615 passes, one more is out of range.
  if (ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  return value;
}

// Splits on '.', keeping empty pieces so that "1..2" is refused.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

bool valid_identifiers(const std::vector<std::string_view>& ids, bool numeric_leading_zero_ok) {
  for (std::string_view id : ids) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return false;
    }
    // Refuses "01" but lets "0" and "01a" through, as the rule binds only identifiers made wholly
    // of digits.
    if (!numeric_leading_zero_ok && all_digits(id) && id.size() > 1 && id.front() == '0') {
      return false;
    }
  }
  return true;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // No leading zeros, so the longer number is the larger one.
    if (a.size() != b.size()) {
      // Comparing lengths avoids conversion, so identifiers too large for 64 bits still order
      // correctly: "2" is below "11" because 1 < 2.
      return a.size() <=> b.size();
    }
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) {
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  // Byte order, so upper case sorts before lower case: "RC" is below "rc".
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; std::is_neq(c)) {
    return c;
  }
  if (auto c = a.minor <=> b.minor; std::is_neq(c)) {
    return c;
  }
  if (auto c = a.patch <=> b.patch; std::is_neq(c)) {
    return c;
  }
  // A pre-release sorts before its release.
  if (a.prerelease.empty() != b.prerelease.empty()) {
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); std::is_neq(c)) {
      return c;
    }
  }
  // With all shared identifiers equal, the shorter list is lower: `alpha` is below `alpha.1`. Two
  // releases compare 0 with 0 and are equal.
  return a.prerelease.size() <=> b.prerelease.size();
}

std::optional<Version> parse(std::string_view text) {
  if (text.size() > kMaxLength) {
    return std::nullopt;
  }
  Version v;
  std::string_view rest = text;

  // Must come before the search for '-', since build metadata may hold hyphens: in "1.0.0+a-b"
  // there is no pre-release.
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    if (!valid_identifiers(split_dots(build), /*numeric_leading_zero_ok=*/true)) {
      return std::nullopt;
    }
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Only the first hyphen separates; later ones belong to the identifiers, as in "1.0.0-x-y-z".
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    std::vector<std::string_view> ids = split_dots(rest.substr(dash + 1));
    if (!valid_identifiers(ids, /*numeric_leading_zero_ok=*/false)) {
      return std::nullopt;
    }
    for (std::string_view id : ids) {
      v.prerelease.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }

  // For "-1.0.0" the hyphen cut leaves nothing here, so the split gives one empty piece and the
  // text is refused.
  std::vector<std::string_view> core = split_dots(rest);
  if (core.size() != 3) {
    return std::nullopt;
  }
  auto major = parse_number(core[0]);
  auto minor = parse_number(core[1]);
  auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) {
    return std::nullopt;
  }
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  v.text = std::string(text);
  return v;
}

}  // namespace tovin::semver
