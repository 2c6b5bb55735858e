#include "tovin/json_object.h"

#include <string>

#include "harness/harness.h"
#include "tovin/json_writer.h"
#include "tovin/test_registry.h"

namespace tovin::json_object {
namespace {

const char* shape_name(Shape shape) {
  switch (shape) {
    case Shape::kNotJson:
      return "not JSON";
    case Shape::kNotObject:
      return "not an object";
    case Shape::kObject:
      return "object";
    case Shape::kTooLargeToParse:
      return "too large to parse";
  }
  return "?";
}

// What a reading says, as one line, so a disagreement shows both sides whole.
std::string describe(const Reading& reading) {
  std::string text = shape_name(reading.shape);
  for (const std::optional<Value>& member : reading.members) {
    if (!member) {
      text += " | absent";
    } else if (member->kind == Value::Kind::kString) {
      text += " | string " + member->text;
    } else if (member->kind == Value::Kind::kBoolean) {
      text += member->boolean ? " | true" : " | false";
    } else {
      text += " | other";
    }
  }
  return text;
}

HARNESS_CASE_SCOPE(json_object::tests);

// Documents tovin reads, plain and otherwise: the scanner must answer as the parser does, or not
// at all.
HARNESS_CASE(scanner_and_parser_agree) {
  struct Case {
    std::string_view label;
    std::string text;
    bool plain;  // the scanner answers
    std::string_view expected;
  };
  const Case kCases[] = {
      {"payload", R"({"session_id":"s-1","stop_hook_active":false})", true,
       "object | string s-1 | false"},
      {"spaced, other members",
       " {\n\t\"x\" : [1, -2.5, {\"y\": null}, \"z\"] ,\r\"session_id\": \"a b\" } \n", true,
       "object | string a b | absent"},
      {"empty object", "{}", true, "object | absent | absent"},
      {"true and other kinds", R"({"stop_hook_active":true,"session_id":7})", true,
       "object | other | true"},
      {"null and object values", R"({"session_id":null,"stop_hook_active":{}})", true,
       "object | other | other"},
      {"non-ASCII text",
       "{\"session_id\":\"s\xc3\xa9"
       "ance\"}",
       true,
       "object | string s\xc3\xa9"
       "ance | absent"},
      {"escape in a value", R"({"session_id":"a\"b"})", false, "object | string a\"b | absent"},
      {"escaped key", R"({"session\u005fid":"s"})", false, "object | string s | absent"},
      {"escape elsewhere", R"({"note":"\n","session_id":"s"})", false,
       "object | string s | absent"},
      {"repeated member: the last counts", R"({"session_id":"a","session_id":"b"})", false,
       "object | string b | absent"},
      {"exponent", R"({"n":1e400,"session_id":"s"})", false, "not JSON"},
      {"long number", R"({"n":123456789012345678901234567890,"session_id":"s"})", false,
       "object | string s | absent"},
      {"byte order mark", "\xef\xbb\xbf{\"session_id\":\"s\"}", false,
       "object | string s | absent"},
      {"leading zero", R"({"n":01})", false, "not JSON"},
      {"bare minus", R"({"n":-})", false, "not JSON"},
      {"trailing dot", R"({"n":1.})", false, "not JSON"},
      {"trailing comma", R"({"session_id":"s",})", false, "not JSON"},
      {"missing comma", R"({"a":1 "session_id":"s"})", false, "not JSON"},
      {"single quotes", R"({'session_id':'s'})", false, "not JSON"},
      {"comment", "{/*c*/\"session_id\":\"s\"}", false, "not JSON"},
      {"trailing text", R"({"session_id":"s"} x)", false, "not JSON"},
      {"two objects", R"({}{})", false, "not JSON"},
      {"unclosed", R"({"session_id":"s")", false, "not JSON"},
      {"unclosed string", R"({"session_id":"s)", false, "not JSON"},
      {"control character in a string", "{\"session_id\":\"a\tb\"}", false, "not JSON"},
      // The parser takes a NUL byte for the end of the input.
      {"NUL after the object", std::string("{}\0x", 4), false, "object | absent | absent"},
      {"truex", R"({"stop_hook_active":truex})", false, "not JSON"},
      {"invalid UTF-8", "{\"session_id\":\"\xff\"}", false, "not JSON"},
      {"member named inside a nested object", R"({"x":{"session_id":"in\"ner"},"y":[]})", false,
       "object | absent | absent"},
      {"nested member before the real one", R"({"x":{"session_id":"i\n"},"session_id":"s"})", false,
       "object | string s | absent"},
      {"objects in an array", R"([{"session_id":"s\n"}])", false, "not an object"},
      {"array", R"(["session_id"])", false, "not an object"},
      {"string", R"("s")", false, "not an object"},
      {"empty", "", false, "not JSON"},
  };
  for (const Case& c : kCases) {
    const std::initializer_list<std::string_view> names = {"session_id", "stop_hook_active"};
    const Reading parsed = detail::read_parsed(c.text, names);
    HARNESS_CHECK_EQ(describe(parsed), std::string(c.expected), "parser on {}", c.label);
    const std::optional<Reading> plain = detail::read_plain(c.text, names);
    HARNESS_CHECK_EQ(plain.has_value(), c.plain, "whether the scanner answers {}", c.label);
    if (plain) {
      HARNESS_CHECK_EQ(describe(*plain), describe(parsed), "scanner on {}", c.label);
    }
    HARNESS_CHECK_EQ(describe(read_members(c.text, names)), describe(parsed), "reading of {}",
                     c.label);
  }
}

// Deep documents are left to the parser, whatever their depth.
HARNESS_CASE(deep_nesting_goes_to_the_parser) {
  for (const std::size_t depth : {std::size_t{10}, std::size_t{200}}) {
    const std::string text =
        "{\"session_id\":\"s\",\"deep\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    HARNESS_CHECK_EQ(detail::read_plain(text, {"session_id"}).has_value(), depth < 64,
                     "scanner answers at depth {}", depth);
    HARNESS_CHECK_EQ(describe(read_members(text, {"session_id"})), std::string("object | string s"),
                     "reading at depth {}", depth);
  }
}

// The scanner reads a plain document of any size; the parser takes others only up to its bound.
HARNESS_CASE(large_documents_are_parsed_only_up_to_the_bound) {
  const auto padded = [](std::string_view pad_head, std::size_t size) {
    const std::string head = std::string(R"({"session_id":"s","pad":")") + std::string(pad_head);
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
  };
  struct Case {
    std::string_view label;
    std::string text;
    std::string_view expected;
  };
  const Case kCases[] = {
      {"plain, far past the bound", padded("", 3 * kMaxParsedBytes), "object | string s"},
      {"an escape, at the bound", padded("\\n", kMaxParsedBytes), "object | string s"},
      {"an escape, one byte past", padded("\\n", kMaxParsedBytes + 1), "too large to parse"},
  };
  for (const Case& c : kCases) {
    HARNESS_CHECK_EQ(describe(read_members(c.text, {"session_id"})), std::string(c.expected),
                     "reading of a document {}", c.label);
  }
}

// What tovin writes, the full parser reads back member for member; bytes no JSON string can carry
// are replaced rather than written raw.
HARNESS_CASE(written_records_read_back) {
  struct Case {
    const char* label;
    std::string_view value;
    std::string_view text;  // the record as written
    std::string_view read;  // the value the parser reads back
  };
  const Case cases[] = {
      {"a version", "1.10.10", R"({"version":"1.10.10","n":-7})", "1.10.10"},
      {"quotes and backslashes", R"(a"b\c)", R"({"version":"a\"b\\c","n":-7})", R"(a"b\c)"},
      {"control characters", "tab\tnl\n\x01", R"({"version":"tab\tnl\n\u0001","n":-7})",
       "tab\tnl\n\x01"},
      {"bytes that are not UTF-8", "perch\xFF", "{\"version\":\"perch\xEF\xBF\xBD\",\"n\":-7}",
       "perch\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    const std::string text = JsonObjectWriter().string("version", c.value).integer("n", -7).text();
    HARNESS_CHECK_EQ(text, std::string(c.text), "record with {}", c.label);
    HARNESS_CHECK_EQ(describe(detail::read_parsed(text, {"version"})),
                     "object | string " + std::string(c.read), "parser on the record with {}",
                     c.label);
  }
  HARNESS_CHECK_EQ(JsonObjectWriter().text(), std::string("{}"), "an empty record");
}

}  // namespace
}  // namespace tovin::json_object

namespace tovin::testing {

std::span<const harness::TestCase> json_object_cases() {
  static constexpr harness::TestCase kCases[] = {
      json_object::scanner_and_parser_agree_case,
      json_object::deep_nesting_goes_to_the_parser_case,
      json_object::large_documents_are_parsed_only_up_to_the_bound_case,
      json_object::written_records_read_back_case,
  };
  return kCases;
}

}  // namespace tovin::testing
