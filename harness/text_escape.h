// Escaping for the machine-readable report forms.
#ifndef HARNESS_TEXT_ESCAPE_H_
#define HARNESS_TEXT_ESCAPE_H_

#include <string>
#include <string_view>

namespace harness {

enum class XmlContext { kText, kAttribute };

// Appends `text` for XML 1.0 character data or an attribute value (where line ends and tabs must
// be character references to survive). Characters XML 1.0 cannot carry at all (most C0 controls,
// ill-formed UTF-8) become U+FFFD.
void append_xml_escaped(std::string& out, std::string_view text, XmlContext context);

}  // namespace harness

#endif  // HARNESS_TEXT_ESCAPE_H_
