/*
 * Parses a document into a tree of XmlElement, or returns a message with the byte position where
 * parsing stopped. The text is first checked as a whole for valid UTF-8 and permitted characters,
 * after which a recursive-descent parser walks it byte by byte. An element reads its tag and
 * attributes and then its content, which in turn calls back for each child. These steps share one
 * read position, which each moves past what it has consumed.
 */
#include "harness/tests/xml_check.h"

#include <fmt/core.h>

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "utf8/utf8.h"

namespace harness::testing {
namespace {

// Bytes from 0x80 up are accepted as they are, so multi-byte characters pass in names without
// being decoded. The cast matters because plain char may be signed, which would make those bytes
// negative.
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// XML 1.0 Char production.
bool is_xml_char(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Expects a code point that has passed is_xml_char, so surrogates and values above 0x10FFFF don't
// reach it. For example, 0x20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Parsing methods return nullopt on success and a message on failure. A failure is passed straight
// up to document(), which drops the partly filled tree.
class Parser {
 public:
  explicit Parser(std::string_view doc) : doc_(doc) {}

  std::variant<XmlElement, std::string> document() {
    // This must run first: the later steps look at single bytes and rely on the sequences being
    // well formed.
    if (auto e = check_characters()) {
      return *e;
    }
    if (doc_.substr(0, 5) == "<?xml") {
      const auto end = doc_.find("?>");
      if (end == std::string_view::npos) {
        return error("unterminated XML declaration");
      }
      pos_ = end + 2;
    }
    skip_misc();
    XmlElement root;
    if (auto e = element(root)) {
      return *e;
    }
    skip_misc();
    if (pos_ != doc_.size()) {
      return error("content after the root element");
    }
    return root;
  }

 private:
  std::optional<std::string> check_characters() const {
    std::size_t i = 0;
    while (i < doc_.size()) {
      const std::size_t len = utf8::sequence_length(doc_, i);
      if (len == 0) {
        return fmt::format("ill-formed UTF-8 at byte {}", i);
      }
      // A zero length was rejected above, so decode gets only a complete sequence and the loop
      // always advances.
      if (!is_xml_char(utf8::decode(doc_.substr(i, len)))) {
        return fmt::format("character not allowed in XML at byte {}", i);
      }
      i += len;
    }
    return std::nullopt;
  }

  std::string error(std::string_view what) const {
    return fmt::format("{} at byte {}", what, pos_);
  }

  bool at_end() const { return pos_ >= doc_.size(); }
  // At the end of the input substr yields an empty view, so this is false for a non-empty argument
  // and needs no at_end() check beforehand.
  bool starts(std::string_view s) const { return doc_.substr(pos_, s.size()) == s; }

  void skip_space() {
    while (!at_end() && is_space(doc_[pos_])) {
      ++pos_;
    }
  }

  void skip_misc() {
    for (;;) {
      skip_space();
      if (starts("<!--")) {
        // The search starts after the four opening characters, so the dashes of "<!-->" can't also
        // serve as the end of the comment.
        const auto end = doc_.find("-->", pos_ + 4);
        pos_ = end == std::string_view::npos ? doc_.size() : end + 3;
      } else {
        return;
      }
    }
  }

  std::optional<std::string> name(std::string& out) {
    if (at_end() || !is_name_start(doc_[pos_])) {
      return error("expected a name");
    }
    const std::size_t start = pos_;
    while (!at_end() && is_name_char(doc_[pos_])) {
      ++pos_;
    }
    out = std::string(doc_.substr(start, pos_ - start));
    return std::nullopt;
  }

  // At '&': appends the referenced character.
  std::optional<std::string> reference(std::string& out) {
    // The position stays on '&' until the reference is accepted, so errors point at its start.
    const auto semi = doc_.find(';', pos_);
    if (semi == std::string_view::npos) {
      return error("unterminated reference");
    }
    const std::string_view ref = doc_.substr(pos_ + 1, semi - pos_ - 1);
    if (ref == "amp") {
      out += '&';
    } else if (ref == "lt") {
      out += '<';
    } else if (ref == "gt") {
      out += '>';
    } else if (ref == "quot") {
      out += '"';
    } else if (ref == "apos") {
      out += '\'';
    } else if (ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      // With "&#x41;" the digits are "41", read in base 16 as 65, which appends 'A'. Empty digits,
      // trailing characters, overflow and code points outside the XML range are all refused.
      unsigned value = 0;
      const auto [end, ec] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
          !is_xml_char(value)) {
        return error("bad character reference");
      }
      append_utf8(out, value);
    } else {
      return error("unknown entity");
    }
    pos_ = semi + 1;
    return std::nullopt;
  }

  std::optional<std::string> attribute_value(std::string& out) {
    if (at_end() || (doc_[pos_] != '"' && doc_[pos_] != '\'')) {
      return error("expected a quoted attribute value");
    }
    const char quote = doc_[pos_++];
    while (!at_end() && doc_[pos_] != quote) {
      if (doc_[pos_] == '<') {
        return error("'<' in attribute value");
      }
      if (doc_[pos_] == '&') {
        // A referenced character bypasses the white space rule below: "&#10;" keeps its newline,
        // while a literal newline becomes a space. Since reference() has already moved the
        // position, the loop must not advance again.
        if (auto e = reference(out)) {
          return e;
        }
        continue;
      }
      // Literal white space in attribute values is normalised to spaces.
      out += is_space(doc_[pos_]) ? ' ' : doc_[pos_];
      ++pos_;
    }
    if (at_end()) {
      return error("unterminated attribute value");
    }
    ++pos_;
    return std::nullopt;
  }

  std::optional<std::string> element(XmlElement& out) {
    if (!starts("<")) {
      return error("expected an element");
    }
    ++pos_;
    if (auto e = name(out.name)) {
      return e;
    }
    for (;;) {
      // Remembers where the previous token ended, to tell whether any white space followed. It is
      // optional before ">" and "/>", but an attribute needs it, so a="1"b="2" fails.
      const std::size_t before = pos_;
      skip_space();
      if (starts("/>")) {
        pos_ += 2;
        return std::nullopt;
      }
      if (starts(">")) {
        ++pos_;
        break;
      }
      if (pos_ == before) {
        return error("expected white space before an attribute");
      }
      std::string attr;
      if (auto e = name(attr)) {
        return e;
      }
      skip_space();
      if (!starts("=")) {
        return error("expected '='");
      }
      ++pos_;
      skip_space();
      std::string value;
      if (auto e = attribute_value(value)) {
        return e;
      }
      // emplace doesn't replace an existing entry, and its false result reveals the repeated name.
      if (!out.attributes.emplace(attr, value).second) {
        return error("duplicate attribute");
      }
    }
    return content(out);
  }

  // Runs from just after the opening tag through the matching closing tag. Character data from
  // between the children is joined into one string, so "x<b/>y" gives the text "xy" and one child,
  // without recording where the child stood.
  std::optional<std::string> content(XmlElement& out) {
    for (;;) {
      if (at_end()) {
        return error(fmt::format("unclosed element <{}>", out.name));
      }
      // The longer openers have to be tested before the plain "<" further down, which would
      // otherwise take them for a child element.
      if (starts("</")) {
        pos_ += 2;
        std::string closing;
        if (auto e = name(closing)) {
          return e;
        }
        skip_space();
        if (closing != out.name || !starts(">")) {
          return error(fmt::format("mismatched closing tag </{}> for <{}>", closing, out.name));
        }
        ++pos_;
        return std::nullopt;
      }
      if (starts("<!--")) {
        const auto end = doc_.find("-->", pos_ + 4);
        if (end == std::string_view::npos) {
          return error("unterminated comment");
        }
        pos_ = end + 3;
      } else if (starts("<![CDATA[")) {
        const auto end = doc_.find("]]>", pos_ + 9);
        if (end == std::string_view::npos) {
          return error("unterminated CDATA section");
        }
        // The section is copied raw, without resolving references, so "&amp;" inside it stays five
        // characters. The 9 is the length of "<![CDATA[".
        out.text.append(doc_.substr(pos_ + 9, end - pos_ - 9));
        pos_ = end + 3;
      } else if (starts("<")) {
        XmlElement child;
        if (auto e = element(child)) {
          return e;
        }
        out.children.push_back(std::move(child));
      } else if (doc_[pos_] == '&') {
        if (auto e = reference(out.text)) {
          return e;
        }
      } else {
        if (starts("]]>")) {
          return error("']]>' in character data");
        }
        out.text += doc_[pos_++];
      }
    }
  }

  std::string_view doc_;
  // Byte offset of the next unread character. It never exceeds doc_.size(), which the substr call
  // in starts() needs in order not to throw.
  std::size_t pos_ = 0;
};

}  // namespace

// Looks at direct children only and keeps their document order; no match gives an empty vector.
// The pointers refer into this element's children, so they are valid only while that container
// lives unchanged.
std::vector<const XmlElement*> XmlElement::children_named(std::string_view child_name) const {
  std::vector<const XmlElement*> found;
  for (const XmlElement& child : children) {
    if (child.name == child_name) {
      found.push_back(&child);
    }
  }
  return found;
}

// The parser only views the document, so the text must stay alive for the duration of this call.
std::variant<XmlElement, std::string> parse_xml(std::string_view document) {
  return Parser(document).document();
}

}  // namespace harness::testing
