// Turning a child's output bytes into the text that checks look at.
#ifndef TESTKIT_TEXT_H_
#define TESTKIT_TEXT_H_

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace testkit {

// `text` (UTF-8) without the characters of the Unicode White_Space property at either end; white
// space inside is kept.
std::string_view strip_white_space(std::string_view text);

// `text` lower-cased for finding an ASCII word in it: ASCII capitals, and the only two non-ASCII
// characters whose lower-case forms contain ASCII letters (KELVIN SIGN -> "k", CAPITAL I WITH DOT
// ABOVE -> "i" + U+0307), are mapped as full Unicode lower-casing maps them. Every other character
// lower-cases to non-ASCII, so for an ASCII needle this finds exactly what full lower-casing finds.
std::string lower_for_ascii_search(std::string_view text);

// The lines of `text`, split at each '\n' and without it; a last line needs no '\n' of its own,
// so "a\nb\n" and "a\nb" both give {"a", "b"}, and "" gives none.
std::vector<std::string> lines_of(std::string_view text);

// Substring test, spelled as the checks read.
inline bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// `text` read whole as a number of type `T` in decimal: nothing before or after the digits (a
// leading '-' only for a signed `T`), and a value that fits; otherwise none.
template <typename T>
std::optional<T> whole_number(std::string_view text) {
  T value{};
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}

}  // namespace testkit

#endif  // TESTKIT_TEXT_H_
