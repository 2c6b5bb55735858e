/*
 * Pins the debug forms of texts through a table for debug_quote, and those of single values
 * through direct calls of debug_form.
 */
#include "harness/debug_form.h"

#include <optional>
#include <string>
#include <string_view>

#include "harness/harness.h"
#include "harness/tests/unit_test_registry.h"

namespace harness {
namespace debug_form_test {
namespace {

HARNESS_CASE_SCOPE(debug_form);

HARNESS_CASE(texts_are_quoted_and_escaped) {
  struct Case {
    std::string_view text;
    std::string_view quoted;
  };
  constexpr Case kCases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir)", R"("C:\\dir")"},
      {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
      {std::string_view("nul\0", 4), R"("nul\x00")"},
      {"\x1b[0m\x7f", R"("\x1b[0m\x7f")"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},  // valid UTF-8 kept
      {"bad \xFF byte", R"("bad \xff byte")"},
      {"cut \xE2\x82", R"("cut \xe2\x82")"},
      {"\xC2\x85", R"("\u{85}")"},  // C1 control
  };
  for (const Case& c : kCases) {
    // The label carries the expected form, which tells the rows apart when one fails.
    HARNESS_CHECK_EQ(debug_quote(c.text), std::string(c.quoted), "debug form of {}",
                     std::string(c.quoted));
  }
}

HARNESS_CASE(values_take_their_debug_forms) {
  HARNESS_CHECK_EQ(debug_form(true), std::string("true"), "bool");
  HARNESS_CHECK_EQ(debug_form(-42), std::string("-42"), "int");
  HARNESS_CHECK_EQ(debug_form(std::string("x")), std::string(R"("x")"), "string");
  // The quotes inside Some(..) show that the content goes through debug_form again.
  HARNESS_CHECK_EQ(debug_form(std::optional<std::string>("x")), std::string(R"(Some("x"))"),
                   "present optional");
  HARNESS_CHECK_EQ(debug_form(std::optional<int>()), std::string("None"), "absent optional");
}

constexpr TestCase kCases[] = {
    texts_are_quoted_and_escaped_case,
    values_take_their_debug_forms_case,
};

}  // namespace
}  // namespace debug_form_test

std::span<const TestCase> testing::debug_form_cases() {
  return debug_form_test::kCases;
}

}  // namespace harness
