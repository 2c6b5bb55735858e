/*
 * Turns text into a quoted, printable form by walking it one UTF-8 sequence at a time: malformed
 * bytes and control characters become escapes, the rest is copied as it came.
 */
#include "harness/debug_form.h"

#include <fmt/core.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "utf8/utf8.h"

namespace harness {

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t len = utf8::sequence_length(text, pos);
    // Only this one byte is escaped and the scan resumes at the next, so a sequence cut to E2 82
    // gives \xe2\x82.
    if (len == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[pos]));
      ++pos;
      continue;
    }
    const std::string_view sequence = text.substr(pos, len);
    pos += len;
    const char32_t cp = utf8::decode(sequence);
    switch (cp) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
        } else if (cp >= 0x80 && cp <= 0x9F) {  // C1 controls: invisible, but valid UTF-8
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(cp));
        } else {
          out += sequence;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace harness
