// UTF-8, once for the whole tree: the validator that tovin's readers trust, and the decoding that
// the harness and the test kit show bytes through. Below every other library here, so each of them
// may use it; it uses nothing of theirs.
#ifndef UTF8_UTF8_H_
#define UTF8_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

// Length (1-4) of the well-formed UTF-8 sequence starting at text[pos], or 0 when the bytes there
// do not start one (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut
// short).
std::size_t sequence_length(std::string_view text, std::size_t pos);

// True when `bytes` is well-formed UTF-8 as a whole (no overlong forms, no surrogates, nothing
// past U+10FFFF, no sequence cut short).
bool is_valid(std::string_view bytes);

// The code point of a sequence already known to be well formed.
char32_t decode(std::string_view sequence);

// `bytes` as UTF-8 text: each maximal ill-formed subpart becomes one U+FFFD (the substitution that
// Unicode recommends), so broken bytes still read.
std::string decode_lossy(std::string_view bytes);

}  // namespace utf8

#endif  // UTF8_UTF8_H_
