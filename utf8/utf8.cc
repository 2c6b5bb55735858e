#include "utf8/utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace utf8 {
namespace {

unsigned char byte_at(std::string_view text, std::size_t pos) {
  return static_cast<unsigned char>(text[pos]);
}

bool is_continuation(unsigned char b) {
  return (b & 0xC0U) == 0x80U;
}

// What a lead byte starts: how many continuation bytes follow it, and the range the first of them
// must lie in (narrower than 80-BF where a wider one would spell an overlong form, a surrogate or
// a code point past U+10FFFF). `continuations` is 0 for ASCII and for a byte that leads nothing.
struct Lead {
  std::size_t continuations = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
};

// The one table of well-formed sequences.
Lead lead_of(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    return Lead{1};
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return Lead{2, static_cast<unsigned char>(lead == 0xE0 ? 0xA0 : 0x80),
                static_cast<unsigned char>(lead == 0xED ? 0x9F : 0xBF)};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return Lead{3, static_cast<unsigned char>(lead == 0xF0 ? 0x90 : 0x80),
                static_cast<unsigned char>(lead == 0xF4 ? 0x8F : 0xBF)};
  }
  return Lead{};
}

// Length of the longest prefix at pos that could still become a well-formed sequence (the
// "maximal subpart"), at least 1. Replacing that prefix by one U+FFFD is the usual lossy decoding.
std::size_t subpart_length(std::string_view text, std::size_t pos) {
  const Lead lead = lead_of(byte_at(text, pos));
  std::size_t len = 1;
  for (std::size_t i = 0; i < lead.continuations && pos + len < text.size(); ++i) {
    const unsigned char b = byte_at(text, pos + len);
    const bool ok = i == 0 ? (b >= lead.lo && b <= lead.hi) : is_continuation(b);
    if (!ok) {
      break;
    }
    ++len;
  }
  return len;
}

}  // namespace

std::size_t sequence_length(std::string_view text, std::size_t pos) {
  const unsigned char lead = byte_at(text, pos);
  if (lead < 0x80) {
    return 1;
  }
  const std::size_t whole = lead_of(lead).continuations + 1;
  // A lead that starts nothing has a subpart of 1 and no continuations to want: refused here.
  return whole > 1 && subpart_length(text, pos) == whole ? whole : 0;
}

bool StreamValidator::start(unsigned char lead) {
  const Lead form = lead_of(lead);
  if (form.continuations == 0) {
    return false;
  }
  left_ = static_cast<std::uint8_t>(form.continuations);
  low_ = form.lo;
  high_ = form.hi;
  return true;
}

bool is_valid(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t length = sequence_length(bytes, pos);
    if (length == 0) {
      return false;
    }
    pos += length;
  }
  return true;
}

char32_t decode(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) {
    return lead;
  }
  char32_t cp = lead & (0xFFU >> (sequence.size() + 1));
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    cp = (cp << 6U) | (static_cast<unsigned char>(sequence[i]) & 0x3FU);
  }
  return cp;
}

std::string decode_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t len = sequence_length(text, pos);
    if (len > 0) {
      out.append(text.substr(pos, len));
      pos += len;
    } else {
      out += "\xEF\xBF\xBD";
      pos += subpart_length(text, pos);
    }
  }
  return out;
}

}  // namespace utf8
