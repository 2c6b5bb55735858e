/*
 * Escapes text for XML by walking it one UTF-8 sequence at a time. Well-formed sequences are
 * decoded so the switch can work on code points, and are copied through as their original bytes
 * unless they need a reference or a replacement. Ill-formed bytes become U+FFFD, and output is
 * appended to the caller's string.
 */
#include "harness/text_escape.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "utf8/utf8.h"

namespace harness {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Calls on_char(code_point, bytes) for each well-formed sequence, and on_bad() for each
// ill-formed byte.
template <typename OnChar, typename OnBad>
void for_each_sequence(std::string_view text, OnChar on_char, OnBad on_bad) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t len = utf8::sequence_length(text, pos);
    if (len == 0) {
      on_bad();
      // Moves one byte only, so a cut-short sequence gives one replacement per byte: two bytes
      // that each get length 0 yield two U+FFFD.
      ++pos;
      continue;
    }
    const std::string_view seq = text.substr(pos, len);
    on_char(utf8::decode(seq), seq);
    pos += len;
  }
}

}  // namespace

void append_xml_escaped(std::string& out, std::string_view text, XmlContext context) {
  const bool attribute = context == XmlContext::kAttribute;
  for_each_sequence(
      text,
      [&out, attribute](char32_t cp, std::string_view seq) {
        switch (cp) {
          case U'&':
            out += "&amp;";
            break;
          case U'<':
            out += "&lt;";
            break;
          case U'>':
            out += "&gt;";
            break;
          case U'"':
            out += "&quot;";
            break;
          case U'\'':
            out += "&apos;";
            break;
          case U'\n':
            // XML parsers normalize a literal newline or tab in an attribute value to a space, so
            // only a reference preserves it there.
            out += attribute ? "&#10;" : "\n";
            break;
          case U'\r':
            out += "&#13;";  // a literal one would be read back as a line end
            break;
          case U'\t':
            out += attribute ? "&#9;" : "\t";
            break;
          default:
            // Tab, line feed and carriage return were taken by the cases above, so the range test
            // meets only the control characters XML forbids.
            if (cp < 0x20 || cp == 0xFFFE || cp == 0xFFFF) {
              out += kReplacement;
            } else {
              out += seq;
            }
        }
      },
      [&out] { out += kReplacement; });
}

}  // namespace harness
