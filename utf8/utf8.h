// UTF-8, once for the whole tree: the validator that tovin's readers trust, and the decoding that
// the harness and the test kit show bytes through. Below every other library here, so each of them
// may use it; it uses nothing of theirs.
#ifndef UTF8_UTF8_H_
#define UTF8_UTF8_H_

#include <cstddef>
#include <cstdint>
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

// Checks UTF-8 a byte at a time, for readers that see their input in pieces of any size. Its
// answers are `is_valid`'s: fed the bytes of a text one by one, it refuses a byte exactly when the
// text is ill-formed up to and including that byte, and once they are all in, `at_boundary` is
// true exactly when `is_valid` would be.
class StreamValidator {
 public:
  // True when `byte` may follow the bytes taken so far. After a refusal the text is ill-formed
  // whatever follows, and the validator has no further answer to give.
  bool take(unsigned char byte) {
    if (left_ == 0) {
      return byte < 0x80 || start(byte);
    }
    if (byte < low_ || byte > high_) {
      return false;
    }
    --left_;
    low_ = 0x80;
    high_ = 0xBF;
    return true;
  }

  // True when no sequence is open: the bytes so far end where a well-formed text may end.
  bool at_boundary() const { return left_ == 0; }

 private:
  // A byte of 0x80 or more where a sequence must begin; defined beside the whole-text table.
  bool start(unsigned char lead);

  std::uint8_t left_ = 0;     // continuation bytes still to come
  unsigned char low_ = 0x80;  // the range the next one must lie in
  unsigned char high_ = 0xBF;
};

// The code point of a sequence already known to be well formed.
char32_t decode(std::string_view sequence);

// `bytes` as UTF-8 text: each maximal ill-formed subpart becomes one U+FFFD (the substitution that
// Unicode recommends), so broken bytes still read.
std::string decode_lossy(std::string_view bytes);

}  // namespace utf8

#endif  // UTF8_UTF8_H_
