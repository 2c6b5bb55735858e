/*
 * Checks parse_xml from both sides: one document that packs in the features it must accept, and a
 * list of broken ones it must refuse. The outcome is read from the variant, where an XmlElement
 * means accepted and a string means rejected.
 */
#include "harness/tests/xml_check.h"

#include <string>
#include <string_view>
#include <variant>

#include "harness/harness.h"
#include "harness/tests/unit_test_registry.h"

namespace harness::testing {
namespace xml_check_test {
namespace {

HARNESS_CASE_SCOPE(xml_check);

HARNESS_CASE(accepts_well_formed_documents) {
  const auto parsed = parse_xml(
      "<?xml version=\"1.0\"?>\n<!-- c --><a x='1' y=\"&lt;&#65;&#x42;\">t&amp;<b/>"
      "<![CDATA[<raw>]]></a>\n");
  // Points into parsed, so it is usable only while parsed lives; null when the parser returned an
  // error string.
  const auto* root = std::get_if<XmlElement>(&parsed);
  HARNESS_CHECK_MSG(root != nullptr, "rejected: {}", std::get<std::string>(parsed));
  HARNESS_CHECK_EQ(root->attributes.at("y"), std::string("<AB"), "references resolved");
  // Character data from both sides of the child element is joined: "t&" before <b/>, then the
  // CDATA content, whose markup stays literal.
  HARNESS_CHECK_EQ(root->text, std::string("t&<raw>"), "text and CDATA");
  HARNESS_CHECK_EQ(root->children_named("b").size(), 1u, "child");
}

HARNESS_CASE(rejects_what_is_not_xml) {
  constexpr std::string_view kBad[] = {
      "<a>",          "<a></b>",  "<a x=1/>",    "<a x='1' x='2'/>", "<a>&bogus;</a>",
      "<a>1 < 2</a>", "<a/><b/>", "<a>\x01</a>", "<a>\xFF</a>",      "<a y='<'/>",
      "<a>&#0;</a>",  "text",
  };
  for (const std::string_view doc : kBad) {
    HARNESS_CHECK_MSG(std::holds_alternative<std::string>(parse_xml(doc)), "accepted {:?}", doc);
  }
}

constexpr TestCase kCases[] = {
    accepts_well_formed_documents_case,
    rejects_what_is_not_xml_case,
};

}  // namespace
}  // namespace xml_check_test

std::span<const TestCase> xml_check_cases() {
  return xml_check_test::kCases;
}

}  // namespace harness::testing
