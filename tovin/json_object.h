// The one place tovin reads JSON that other programs write: a document that should be an object,
// and the few top-level members a caller looks at. The document is taken in pieces of any size
// and each byte is looked at once; only the members asked for are kept, so memory does not grow
// with the document (beyond one bit per level of nesting still open).
#ifndef TOVIN_JSON_OBJECT_H_
#define TOVIN_JSON_OBJECT_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tovin/env.h"
#include "tovin/status.h"

namespace tovin::json_object {

enum class Shape {
  kNotJson,    // not a JSON text at all (or not UTF-8)
  kNotObject,  // JSON, but not an object
  kObject,
};

// One member's value, as far as tovin looks into it.
struct Value {
  enum class Kind { kString, kBoolean, kOther };
  Kind kind = Kind::kOther;
  std::string text;      // kString: the string's value (unless too_long)
  bool boolean = false;  // kBoolean: the value
  // kString only: the value is longer than the member's `max_bytes`; `text` is then empty.
  bool too_long = false;

  friend bool operator==(const Value&, const Value&) = default;
};

struct Reading {
  Shape shape = Shape::kNotJson;
  // kObject only: one entry per name asked for, in that order; none when the object lacks it.
  std::vector<std::optional<Value>> members;

  friend bool operator==(const Reading&, const Reading&) = default;
};

inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// A top-level member to keep. A string value longer than `max_bytes` (once escapes are decoded) is
// not kept: it reads as a string that is `too_long`, which is all a caller whose answer cannot
// hold such a value needs to know.
struct Wanted {
  std::string_view name;
  std::size_t max_bytes = kNoLimit;
};

// Reads one JSON document handed over in pieces. It reads what the full parser (nlohmann::json)
// reads and refuses what it refuses: escapes with surrogate pairs, numbers of any length (one too
// large for a double is refused, as there), nesting to any depth, a byte-order mark before the
// document, and a NUL byte after it, which ends the text. On top of that the whole text, NUL and
// beyond included, must be UTF-8. When a member appears more than once, the last one counts.
class MemberReader {
 public:
  // `wanted` (at most 64 names) must outlive the reader.
  explicit MemberReader(std::span<const Wanted> wanted);

  // Takes the next piece of the document. False once the document is known not to be JSON: the
  // pieces still to come cannot change the answer, so a caller may stop reading.
  bool feed(std::string_view piece);

  // The answer, once the last piece is in.
  Reading finish();

 private:
  enum class Mode : std::uint8_t;
  enum class Number : std::uint8_t;
  // What a string is read for: a key of the top-level object is matched against the names asked
  // for, a wanted member's value is kept, anything else is only checked.
  enum class Role : std::uint8_t { kTopKey, kInnerKey, kKeptValue, kSkippedValue };

  bool fail();
  bool run(const unsigned char* p, const unsigned char* end);
  bool string_bytes(const unsigned char*& p, const unsigned char* end);
  bool trailing_bytes(const unsigned char*& p, const unsigned char* end);
  bool fixed_byte(const unsigned char*& p);
  bool literal_byte(const unsigned char*& p);
  bool number_bytes(const unsigned char*& p);
  bool structure_bytes(const unsigned char*& p, const unsigned char* end);
  bool structure_byte(unsigned char c);
  bool value_start(unsigned char c);
  bool after_value(unsigned char c);
  bool string_byte(unsigned char c);
  bool escape_byte(unsigned char c);
  void start_unicode_escape();
  bool unicode_digit(unsigned char c);
  // The number's bytes, defined inline in the source: they run for every byte of a number.
  inline bool number_byte(unsigned char c, bool& consumed);
  inline void compare_digit(unsigned char digit);
  inline bool after_digits(unsigned char c, bool& consumed);
  inline bool integer_byte(unsigned char c, bool& consumed);
  inline bool fraction_byte(unsigned char c, bool& consumed);
  inline bool exponent_byte(unsigned char c, bool& consumed);
  bool number_ends();
  bool utf8_byte(unsigned char c);
  void open(bool object);
  bool close(bool object);
  bool inside_object() const;
  void emit(unsigned char c);
  void emit_code_point(std::uint32_t code_point);
  void key_ends();
  void set_member(Value value);

  std::span<const Wanted> wanted_;
  Reading reading_;
  Mode mode_;
  bool top_object_ = false;  // the top-level value is an object
  // Open levels, innermost last: one bit each, set for an object.
  std::vector<std::uint64_t> levels_;
  std::uint64_t depth_ = 0;

  // The string being read.
  Role role_ = Role::kSkippedValue;
  std::uint64_t key_candidates_ = 0;  // bit i: the key so far begins wanted_[i].name
  std::size_t key_length_ = 0;
  std::optional<std::size_t> member_;  // the wanted member whose value comes next
  Value value_;
  std::size_t value_max_ = 0;
  std::uint32_t code_unit_ = 0;       // \u escape being read
  int hex_left_ = 0;                  // its hex digits still to come
  std::uint32_t high_surrogate_ = 0;  // a high surrogate waiting for its low half

  // A literal being matched, and the number being read.
  std::string_view literal_;
  std::size_t literal_at_ = 0;
  Number number_;
  bool significant_ = false;  // a non-zero digit has been seen
  int against_largest_ = 0;   // digits so far against the largest finite double's: -1, 0, 1
  std::uint64_t digits_compared_ = 0;
  std::int64_t position_ = 0;     // power of ten of the first significant digit
  std::int64_t fraction_at_ = 0;  // digits after the point so far
  bool exponent_negative_ = false;
  std::int64_t exponent_ = 0;

  // UTF-8 sequence in progress.
  int utf8_left_ = 0;
  unsigned char utf8_low_ = 0x80;
  unsigned char utf8_high_ = 0xBF;
};

// Reads the regular file at `path` as `read_members` reads a text, a piece at a time, and stops
// reading once it is known not to be JSON. Opening and reading fail as `open_regular_file` and
// `read_pieces` (tovin/file_read.h) do.
StatusOr<Reading> read_file_members(const std::filesystem::path& path,
                                    std::span<const Wanted> wanted);
// The same for a file already open for reading; `path` names it in messages.
StatusOr<Reading> read_open_file_members(env::NativeFile file, const std::filesystem::path& path,
                                         std::span<const Wanted> wanted);

// Reads `text` as one document and picks the members in `wanted`.
Reading read_members(std::string_view text, std::span<const Wanted> wanted);
// The same, keeping string values of any length.
Reading read_members(std::string_view text, std::initializer_list<std::string_view> names);

}  // namespace tovin::json_object

#endif  // TOVIN_JSON_OBJECT_H_
