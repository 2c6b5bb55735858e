/*
 * Checks, decodes, strips and lowercases bytes that may not be UTF-8. Validation, lossy decoding
 * and stripping share one scanner, which measures the sequence at a position or says how many
 * bytes to give up on; the callers advance by that amount, so their loops end. Lowercasing works
 * on raw bytes and needs no valid input.
 */
#include "tests/support/output_text.h"

#include <cstddef>
#include <cstdint>

namespace support {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool in(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// Length of the well-formed sequence at `pos`, or 0 with `*bad_prefix` set to the length of the
// maximal subpart to replace (at least 1).
std::size_t sequence_length(std::string_view bytes, std::size_t pos, std::size_t* bad_prefix) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80) {
    return 1;
  }
  // The second byte's range depends on the lead, which is how overlong forms are refused: after E0
  // a byte below A0 would encode less than U+0800, and after F0 a byte below 90 less than U+10000.
  // Leads C0 and C1 could only start overlong forms, so they fall to the last branch with stray
  // continuation bytes.
  std::size_t need = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (in(lead, 0xC2, 0xDF)) {
    need = 1;
  } else if (lead == 0xE0) {
    need = 2;
    second_low = 0xA0;
  } else if (in(lead, 0xE1, 0xEC) || in(lead, 0xEE, 0xEF)) {
    need = 2;
  } else if (lead == 0xED) {
    need = 2;
    second_high = 0x9F;  // no surrogates
  } else if (lead == 0xF0) {
    need = 3;
    second_low = 0x90;
  } else if (in(lead, 0xF1, 0xF3)) {
    need = 3;
  } else if (lead == 0xF4) {
    need = 3;
    second_high = 0x8F;  // nothing above U+10FFFF
  } else {
    *bad_prefix = 1;
    return 0;
  }
  // On failure k counts the lead and the continuation bytes that did fit. For E2 82 41 the byte 41
  // fails at k = 2, so two bytes become one replacement and the 'A' is read afresh.
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= bytes.size()) {
      *bad_prefix = k;
      return 0;
    }
    const auto byte = static_cast<unsigned char>(bytes[pos + k]);
    const bool fits = k == 1 ? in(byte, second_low, second_high) : in(byte, 0x80, 0xBF);
    if (!fits) {
      *bad_prefix = k;
      return 0;
    }
  }
  return need + 1;
}

std::uint32_t code_point(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) {
    return lead;
  }
  // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for two, three or four bytes. E3 80
  // 80 starts as 3, then becomes 0xC0, then 0x3000. Only well-formed sequences may be passed.
  std::uint32_t value = lead & (0x7FU >> sequence.size());
  for (std::size_t k = 1; k < sequence.size(); ++k) {
    value = (value << 6U) | (static_cast<unsigned char>(sequence[k]) & 0x3FU);
  }
  return value;
}

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t length = sequence_length(bytes, pos, &bad);
    if (length == 0) {
      return false;
    }
    pos += length;
  }
  return true;
}

std::string decode_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t length = sequence_length(bytes, pos, &bad);
    if (length == 0) {
      text += kReplacement;
      pos += bad;
    } else {
      text += bytes.substr(pos, length);
      pos += length;
    }
  }
  return text;
}

std::string_view strip_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t bad = 0;
    const std::size_t length = sequence_length(text, begin, &bad);
    // The length test must come first, since code_point reads sequence[0]. A malformed byte counts
    // as text and ends the stripping.
    if (length == 0 || !is_white_space(code_point(text.substr(begin, length)))) {
      break;
    }
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back over continuation bytes to a possible lead, but not past `begin`.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U) {
      --start;
    }
    std::size_t bad = 0;
    const std::size_t length = sequence_length(text, start, &bad);
    // The sequence must end exactly at `end`. A stray continuation byte after a space gives length
    // 1 against a span of 2, so it stays, and so does the space before it.
    if (length != end - start || !is_white_space(code_point(text.substr(start, length)))) {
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
      // These two are the non-ASCII characters whose lowercase form contains an ASCII letter;
      // other non-ASCII bytes are copied unchanged.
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

}  // namespace support
