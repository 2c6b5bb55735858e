// UTF-8 validation shared by the places that must show or embed arbitrary bytes: debug forms, the
// JSON and JUnit reports, and captured output.
#ifndef HARNESS_UTF8_H_
#define HARNESS_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace harness {

// Length (1-4) of the well-formed UTF-8 sequence starting at text[pos], or 0 when the bytes there
// do not start one (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short).
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

// The code point of a sequence already known to be well formed.
char32_t utf8_decode(std::string_view sequence);

// `text` with every ill-formed sequence replaced by U+FFFD (each maximal bad subpart counts once).
std::string utf8_lossy(std::string_view text);

}  // namespace harness

#endif  // HARNESS_UTF8_H_
