/*
 * Checks the JSON helpers in both directions: what read_json() and is_json() make of good and
 * broken texts, and the exact bytes JsonObjectWriter produces. The cases share no state, and
 * json_text_tests() hands them out through kTests.
 */
#include "testkit/json_text.h"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "harness/harness.h"
#include "testkit/testkit_test_tables.h"

namespace testkit_test {
namespace json_text_test {
namespace {

HARNESS_CASE_SCOPE(json_text);

HARNESS_CASE(reads_an_objects_members) {
  // One text holds a member for each way a lookup can go: an escape, a repeated name, a negative,
  // an oversized and a fractional number, an array and a null.
  const testkit::JsonReading reading = testkit::read_json(
      R"({"name":"a\u00e9","count":25,"neg":-3,"big":18446744073709551615,"f":2.0,)"
      R"("list":[1, 2],"name2":null,"count":26})");
  HARNESS_CHECK(reading.is_json());
  HARNESS_CHECK(reading.is_object);
  HARNESS_CHECK_EQ(reading.string("name"), std::optional<std::string>("a\xC3\xA9"), "string");
  HARNESS_CHECK_EQ(reading.integer("count"), std::optional<std::int64_t>(26), "the last wins");
  HARNESS_CHECK_EQ(reading.integer("neg"), std::optional<std::int64_t>(-3), "negative");
  // 18446744073709551615 is 2^64 - 1, above the int64 maximum of 9223372036854775807, so no
  // integer is given rather than a wrapped one.
  HARNESS_CHECK_EQ(reading.integer("big"), std::optional<std::int64_t>(), "too large");
  // 2.0 is a whole number, but its decimal point makes the parser store it as floating point.
  HARNESS_CHECK_EQ(reading.integer("f"), std::optional<std::int64_t>(), "not an integer");
  HARNESS_CHECK_EQ(reading.string("count"), std::optional<std::string>(), "not a string");
  HARNESS_CHECK_EQ(reading.members.at("list").json, std::string("[1,2]"), "written back");
  // A null member is present although it has neither a string nor an integer.
  HARNESS_CHECK(reading.has("name2"));
  HARNESS_CHECK(!reading.has("missing"));
  HARNESS_CHECK_EQ(reading.string("missing"), std::optional<std::string>(), "missing");
}

HARNESS_CASE(tells_json_from_the_rest) {
  struct Row {
    std::string_view text;
    bool json;
    bool object;
  };
  // The accepted rows show that surrounding blanks and a bare string are JSON without being an
  // object. The rejected ones are an unclosed object, text after the value, an empty text and a
  // byte that is not UTF-8.
  constexpr std::array<Row, 7> rows = {{
      {R"({"a":1})", true, true},
      {R"( [1] )", true, false},
      {"\"text\"", true, false},
      {R"({"a":1)", false, false},
      {R"({"a":1} x)", false, false},
      {"", false, false},
      {"{\"a\":\"\xFF\"}", false, false},
  }};
  for (const Row& row : rows) {
    const testkit::JsonReading reading = testkit::read_json(row.text);
    // is_json() and read_json() go through different parser calls, accept and parse, so each row
    // holds both to the same verdict.
    HARNESS_CHECK_EQ(testkit::is_json(row.text), row.json, "is_json({:?})", row.text);
    HARNESS_CHECK_EQ(reading.is_json(), row.json, "read_json({:?})", row.text);
    HARNESS_CHECK_EQ(reading.is_object, row.object, "object {:?}", row.text);
  }
}

HARNESS_CASE(writes_members_in_order) {
  testkit::JsonObjectWriter writer;
  // "z" is added before "a" so that a writer sorting by name would fail the check.
  writer.add("z", "quote \" and \x01")
      .add("a", std::uint64_t{7})
      .add("list", testkit::JsonObjectWriter::EmptyArray{});
  HARNESS_CHECK_EQ(writer.text(), std::string(R"({"z":"quote \" and \u0001","a":7,"list":[]})"),
                   "compact, in order");
  HARNESS_CHECK_EQ(testkit::JsonObjectWriter().text(), std::string("{}"), "empty");
}

HARNESS_CASE(a_bad_byte_throws_or_is_replaced) {
  testkit::JsonObjectWriter writer;
  writer.add("version", "1.0\xFF");
  // The single byte FF becomes EF BF BD, which is U+FFFD in UTF-8.
  HARNESS_CHECK_EQ(writer.text(testkit::InvalidUtf8::kReplace),
                   std::string("{\"version\":\"1.0\xEF\xBF\xBD\"}"), "replaced");
  bool thrown = false;
  try {
    // Relies on text() defaulting to kThrow.
    static_cast<void>(writer.text());
  } catch (const std::exception&) {
    thrown = true;
  }
  HARNESS_CHECK(thrown);
}

// A new case must also be listed here, under its name with _case appended, for json_text_tests()
// to include it.
constexpr std::array kTests = {
    reads_an_objects_members_case,
    tells_json_from_the_rest_case,
    writes_members_in_order_case,
    a_bad_byte_throws_or_is_replaced_case,
};

}  // namespace
}  // namespace json_text_test

std::span<const harness::TestCase> json_text_tests() {
  return json_text_test::kTests;
}

}  // namespace testkit_test
