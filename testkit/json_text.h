// JSON texts as checks read and fixtures write them, through nlohmann's full parser and writer
// compiled once, in this file of the kit, rather than again in every test batch that reads a line
// of output or lays a small record. A check reads the members of one object; nothing deeper.
#ifndef TESTKIT_JSON_TEXT_H_
#define TESTKIT_JSON_TEXT_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace testkit {

// Whether `text` is one JSON value, as the full parser judges it.
bool is_json(std::string_view text);

// One member of an object: its value written back compactly, and, for a string or a number
// written as an integer, that value itself.
struct JsonMember {
  std::string json;
  std::optional<std::string> string;
  std::optional<std::int64_t> integer;
};

// What the full parser read of a text.
struct JsonReading {
  // The parser's words when the text is no JSON; empty when it is.
  std::string error;
  bool is_object = false;
  // The object's members (the last of a repeated name); none when the text is no object.
  std::map<std::string, JsonMember, std::less<>> members;

  bool is_json() const { return error.empty(); }
  bool has(std::string_view name) const { return members.find(name) != members.end(); }
  // The member's string, when it is a string.
  std::optional<std::string> string(std::string_view name) const;
  // The member's number, when it is written as an integer that fits.
  std::optional<std::int64_t> integer(std::string_view name) const;
};

JsonReading read_json(std::string_view text);

// What a bad byte sequence in a string does to JsonObjectWriter::text().
enum class InvalidUtf8 {
  kThrow,    // throws (nlohmann's type_error), as a plain dump() does
  kReplace,  // written as U+FFFD
};

// A JSON object written compactly, its members in the order added.
class JsonObjectWriter {
 public:
  struct EmptyArray {};

  JsonObjectWriter& add(std::string_view name, std::string_view value);
  JsonObjectWriter& add(std::string_view name, std::uint64_t value);
  JsonObjectWriter& add(std::string_view name, EmptyArray value);

  std::string text(InvalidUtf8 invalid = InvalidUtf8::kThrow) const;

 private:
  std::vector<std::pair<std::string, std::variant<std::string, std::uint64_t, EmptyArray>>>
      members_;
};

}  // namespace testkit

#endif  // TESTKIT_JSON_TEXT_H_
