// A small, strict XML 1.0 reader: enough to prove a JUnit report well formed and to look into it.
// No DTDs, no namespaces, no processing instructions besides the XML declaration.
#ifndef HARNESS_TESTS_XML_CHECK_H_
#define HARNESS_TESTS_XML_CHECK_H_

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace harness::testing {

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;  // values with references resolved
  std::vector<XmlElement> children;
  std::string text;  // all character data directly inside, references resolved

  std::vector<const XmlElement*> children_named(std::string_view child_name) const;
};

// The root element, or a description of the first well-formedness error found.
std::variant<XmlElement, std::string> parse_xml(std::string_view document);

}  // namespace harness::testing

#endif  // HARNESS_TESTS_XML_CHECK_H_
