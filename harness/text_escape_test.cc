/*
 * Runs append_xml_escaped over a table of inputs, contexts and exact expected outputs, covering
 * markup characters, whitespace in both contexts, control characters and an ill-formed byte.
 */
#include "harness/text_escape.h"

#include <string>
#include <string_view>

#include "harness/harness.h"
#include "harness/tests/unit_test_registry.h"

namespace harness {
namespace text_escape_test {
namespace {

HARNESS_CASE_SCOPE(text_escape);

HARNESS_CASE(xml_escapes_markup_and_drops_what_xml_cannot_carry) {
  struct Case {
    std::string_view text;
    XmlContext context;
    std::string_view escaped;
  };
  // Newline and tab appear under both contexts because only there does the result differ: text
  // keeps them, an attribute gets &#10; and &#9;. A carriage return becomes a reference even in
  // text.
  constexpr Case kCases[] = {
      {R"(<a href="x">&'</a>)", XmlContext::kText,
       "&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;"},
      {"two\nlines\tand\r", XmlContext::kText, "two\nlines\tand&#13;"},
      {"two\nlines\t", XmlContext::kAttribute, "two&#10;lines&#9;"},
      {"esc\x1b[0m nul\x01", XmlContext::kText, "esc\xEF\xBF\xBD[0m nul\xEF\xBF\xBD"},
      {"bad\xC0", XmlContext::kText, "bad\xEF\xBF\xBD"},
  };
  for (const Case& c : kCases) {
    // Fresh for each row, since the function appends and would otherwise carry over earlier
    // output.
    std::string out;
    append_xml_escaped(out, c.text, c.context);
    HARNESS_CHECK_EQ(out, std::string(c.escaped), "XML form of {}", debug_quote(c.text));
  }
}

constexpr TestCase kCases[] = {
    xml_escapes_markup_and_drops_what_xml_cannot_carry_case,
};

}  // namespace
}  // namespace text_escape_test

std::span<const TestCase> testing::text_escape_cases() {
  return text_escape_test::kCases;
}

}  // namespace harness
