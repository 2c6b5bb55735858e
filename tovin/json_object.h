// The one place tovin parses JSON it reads: a document that should be an object, and the few
// top-level members a caller looks at.
#ifndef TOVIN_JSON_OBJECT_H_
#define TOVIN_JSON_OBJECT_H_

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovin::json_object {

// The full parser holds copies of the longest token as it reads (several times its size), so
// only documents up to this size are given to it; the scanner reads any size in place.
inline constexpr std::size_t kMaxParsedBytes = std::size_t{1024} * 1024;

enum class Shape {
  kNotJson,    // not a JSON text at all
  kNotObject,  // JSON, but not an object
  kObject,
  kTooLargeToParse,  // over kMaxParsedBytes and not plain: not read, so what it holds is unknown
};

// One member's value, as far as tovin looks into it.
struct Value {
  enum class Kind { kString, kBoolean, kOther };
  Kind kind = Kind::kOther;
  std::string text;      // kString: the string's value
  bool boolean = false;  // kBoolean: the value

  friend bool operator==(const Value&, const Value&) = default;
};

struct Reading {
  Shape shape = Shape::kNotJson;
  // kObject only: one entry per name asked for, in that order; none when the object lacks it.
  std::vector<std::optional<Value>> members;

  friend bool operator==(const Reading&, const Reading&) = default;
};

// Reads `text` as one JSON document and picks the members named in `names`. When a member
// appears more than once, the last one counts.
//
// Plain documents (no escapes, no exponents, nothing unusual; what tovin and its host write) are
// read by a small scanner that never touches the JSON library, so the common idle moment stays
// cheap; everything else up to kMaxParsedBytes goes to the full parser. Both give the same
// answer wherever the scanner answers at all.
Reading read_members(std::string_view text, std::initializer_list<std::string_view> names);

namespace detail {

// The small scanner alone: none where it cannot be sure of the full parser's answer.
std::optional<Reading> read_plain(std::string_view text,
                                  std::initializer_list<std::string_view> names);
// The full parser alone.
Reading read_parsed(std::string_view text, std::initializer_list<std::string_view> names);

}  // namespace detail
}  // namespace tovin::json_object

#endif  // TOVIN_JSON_OBJECT_H_
