/*
 * Copies text into a JSON string in one pass, letting sequence_length decide which non-ASCII bytes
 * may go through unchanged.
 */
#include "utf8/json_escape.h"

#include <cstddef>

#include "utf8/utf8.h"

namespace utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void append_control(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    default:
      break;
  }
  constexpr std::string_view kHexDigits = "0123456789abcdef";
  out += "\\u00";
  out += kHexDigits[byte >> 4U];
  out += kHexDigits[byte & 0xFU];
}

}  // namespace

void append_json_escaped(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Where char is signed, 0xC3 would be negative and pass the ASCII test without this cast.
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (byte == '"' || byte == '\\') {
        out += '\\';
        out += static_cast<char>(byte);
      } else if (byte < 0x20 || byte == 0x7F) {
        append_control(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
      ++pos;
      continue;
    }
    const std::size_t length = sequence_length(text, pos);
    if (length == 0) {
      out += kReplacement;
      // Advances one byte, unlike decode_lossy, which skips the whole bad prefix: a cut-off E2 82
      // gives two U+FFFD here, one there.
      ++pos;
      continue;
    }
    out.append(text.substr(pos, length));
    pos += length;
  }
}

}  // namespace utf8
