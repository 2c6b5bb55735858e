/*
 * Validates, decodes and repairs UTF-8 by the lead byte's class and the range allowed for the byte
 * after it. One helper measures how much of a sequence is acceptable; the length check demands
 * that all of it is, and the lossy conversion uses the same measure to decide how much to skip.
 */
#include "harness/utf8.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace harness {
namespace {

unsigned char byte_at(std::string_view text, std::size_t pos) {
  // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
  // comparisons.
  return static_cast<unsigned char>(text[pos]);
}

bool is_continuation(unsigned char b) {
  return (b & 0xC0U) == 0x80U;
}

// Length of the longest prefix at pos that could still become a valid sequence (the "maximal
// subpart"), at least 1. Replacing that prefix by one U+FFFD is the usual lossy decoding.
std::size_t bad_subpart_length(std::string_view text, std::size_t pos) {
  const unsigned char lead = byte_at(text, pos);
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // The second byte's narrowed range excludes overlong forms after 0xE0 and surrogates after
    // 0xED; the four-byte branch likewise excludes overlong forms after 0xF0 and values beyond
    // U+10FFFF after 0xF4.
    lo = lead == 0xE0 ? 0xA0 : 0x80;
    hi = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    lo = lead == 0xF0 ? 0x90 : 0x80;
    hi = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 1;
  }
  std::size_t len = 1;
  for (std::size_t i = 0; i < need && pos + len < text.size(); ++i) {
    const unsigned char b = byte_at(text, pos + len);
    const bool ok = i == 0 ? (b >= lo && b <= hi) : is_continuation(b);
    if (!ok) {
      break;
    }
    ++len;
  }
  return len;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
  // Reads without a bounds check, so pos must be less than text.size().
  const unsigned char lead = byte_at(text, pos);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t need = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
  } else {
    return 0;
  }
  return bad_subpart_length(text, pos) == need ? need : 0;
}

char32_t utf8_decode(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) {
    return lead;
  }
  // The mask strips the length bits from the lead. For E2 82 AC it is 0xFF >> 4 = 0x0F, leaving 2;
  // the loop then makes 0x82 and finally 0x20AC.
  char32_t cp = lead & (0xFFU >> (sequence.size() + 1));
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    cp = (cp << 6U) | (static_cast<unsigned char>(sequence[i]) & 0x3FU);
  }
  return cp;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t len = utf8_sequence_length(text, pos);
    if (len > 0) {
      out.append(text.substr(pos, len));
      pos += len;
    } else {
      out += "\xEF\xBF\xBD";
      // At least 1, so the loop always advances.
      pos += bad_subpart_length(text, pos);
    }
  }
  return out;
}

}  // namespace harness
