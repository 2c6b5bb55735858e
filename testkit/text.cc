/*
 * Works on UTF-8 held as bytes, without copying the input into wide characters. Stripping decodes
 * one sequence at a time from each end and returns a view into the caller's text, so that text
 * must outlive the result. Lowering and line splitting scan forward and build new strings.
 */
#include "testkit/text.h"

#include <cstddef>

#include "utf8/utf8.h"

namespace testkit {
namespace {

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The white-space character spelled by the well-formed sequence at `pos` that is exactly `length`
// bytes long, if it is one.
bool white_space_at(std::string_view text, std::size_t pos, std::size_t length) {
  // A zero length is refused first, so the forward loop in strip_white_space cannot stand still on
  // it.
  return length != 0 && utf8::sequence_length(text, pos) == length &&
         is_white_space(utf8::decode(text.substr(pos, length)));
}

}  // namespace

std::string_view strip_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && white_space_at(text, begin, utf8::sequence_length(text, begin))) {
    begin += utf8::sequence_length(text, begin);
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    // Steps back over continuation bytes (10xxxxxx) to a possible lead byte: in "x\xE2\x80\xA9",
    // start goes 3, 2, 1, giving a length of 3.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U) {
      --start;
    }
    // The length must match exactly, so " \x80" stays whole: the candidate is two bytes, the space
    // only one.
    if (!white_space_at(text, start, end - start)) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string lower_for_ascii_search(std::string_view text) {
  constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";
  constexpr std::string_view kCapitalIWithDot = "\xC4\xB0";
  std::string lowered;
  lowered.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c >= 'A' && c <= 'Z') {
      lowered += static_cast<char>(c - 'A' + 'a');
      ++pos;
    } else if (text.substr(pos, kKelvinSign.size()) == kKelvinSign) {
      lowered += 'k';
      pos += kKelvinSign.size();
    } else if (text.substr(pos, kCapitalIWithDot.size()) == kCapitalIWithDot) {
      lowered += "i\xCC\x87";
      pos += kCapitalIWithDot.size();
    } else {
      lowered += c;
      ++pos;
    }
  }
  return lowered;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    // After a final '\n' the rest is empty and the loop ends, so no extra empty line is added.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

}  // namespace testkit
