#include "tovin/json_object.h"

#include <cstdint>
#include <utility>

#include "tovin/file_read.h"
#include "utf8/utf8.h"

namespace tovin::json_object {

// The reader is a state machine over bytes; each member function below handles the bytes of one
// mode and says false once the document cannot be JSON.
struct MemberReader::State {
  enum class Mode : std::uint8_t {
    kStart,  // nothing read yet: a byte-order mark may come
    kMark1,  // inside the byte-order mark
    kMark2,
    kValue,               // a value must come
    kFirstElement,        // after '[': a value or ']'
    kFirstKey,            // after '{': a key or '}'
    kKey,                 // after ',' in an object: a key
    kColon,               // after a key
    kAfterValue,          // ',' or a closing bracket, or the end at the top level
    kString,              // inside a string
    kEscape,              // after a backslash in a string
    kUnicode,             // inside the four hex digits of \u
    kSurrogateBackslash,  // after a high surrogate: its low half must follow, as \u
    kSurrogateU,
    kLiteral,  // inside true, false or null
    kNumber,
    kTrailing,  // after a NUL byte that ended the text: only UTF-8 is checked
    kFailed,
  };

  enum class Number : std::uint8_t {
    kMinus,     // after '-': a digit must come
    kZero,      // a leading 0: no other digit may follow it
    kInteger,   // in the integer part
    kPoint,     // after '.': a digit must come
    kFraction,  // in the fraction
    kE,         // after 'e' or 'E': a sign or digit must come
    kSign,      // after the exponent's sign: a digit must come
    kExponent,  // in the exponent
  };

  // What a string is read for: a key of the top-level object is matched against the names asked
  // for, a wanted member's value is kept, anything else is only checked.
  enum class Role : std::uint8_t { kTopKey, kInnerKey, kKeptValue, kSkippedValue };

  explicit State(std::span<const Wanted> wanted);

  bool feed(std::string_view piece);
  Reading finish();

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
  // The number's bytes, defined inline below: they run for every byte of a number.
  inline bool number_byte(unsigned char c, bool& consumed);
  inline bool integer_byte(unsigned char c, bool& consumed);
  inline bool fraction_byte(unsigned char c, bool& consumed);
  inline bool exponent_byte(unsigned char c, bool& consumed);
  inline bool after_digits(unsigned char c, bool& consumed);
  void open(bool object);
  bool close(bool object);
  bool inside_object() const;
  void emit(unsigned char c);
  void emit_code_point(std::uint32_t code_point);
  void key_ends();
  void set_member(Value value);

  std::span<const Wanted> wanted_;
  Reading reading_;
  Mode mode_ = Mode::kStart;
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
  // Strings and the bytes after a closing NUL: the UTF-8 sequence in progress.
  utf8::StreamValidator utf8_;

  // A literal being matched, and where a number is in its grammar.
  std::string_view literal_;
  std::size_t literal_at_ = 0;
  Number number_ = Number::kMinus;
};

namespace {

bool is_white_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Bytes a string holds as they are: printable ASCII other than the quote and the backslash.
bool is_plain_string_byte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

int hex_value(unsigned char c) {
  if (is_digit(c)) {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

MemberReader::MemberReader(std::span<const Wanted> wanted)
    : state_(std::make_unique<State>(wanted)) {}

MemberReader::~MemberReader() = default;

bool MemberReader::feed(std::string_view piece) {
  return state_->feed(piece);
}

Reading MemberReader::finish() {
  return state_->finish();
}

MemberReader::State::State(std::span<const Wanted> wanted) : wanted_(wanted) {
  reading_.members.resize(wanted.size());
}

bool MemberReader::State::fail() {
  mode_ = Mode::kFailed;
  return false;
}

bool MemberReader::State::feed(std::string_view piece) {
  if (mode_ == Mode::kFailed) {
    return false;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  return run(p, p + piece.size());
}

Reading MemberReader::State::finish() {
  if (mode_ == Mode::kNumber) {
    const bool complete = number_ == Number::kZero || number_ == Number::kInteger ||
                          number_ == Number::kFraction || number_ == Number::kExponent;
    mode_ = complete ? Mode::kAfterValue : Mode::kFailed;
  }
  const bool whole = (mode_ == Mode::kAfterValue && depth_ == 0) ||
                     (mode_ == Mode::kTrailing && utf8_.at_boundary());
  if (!whole) {
    return Reading{Shape::kNotJson, {}};
  }
  if (!top_object_) {
    return Reading{Shape::kNotObject, {}};
  }
  reading_.shape = Shape::kObject;
  return std::move(reading_);
}

bool MemberReader::State::inside_object() const {
  const std::uint64_t level = depth_ - 1;
  return ((levels_[level / 64] >> (level % 64)) & 1U) != 0;
}

void MemberReader::State::open(bool object) {
  if (depth_ == 0) {
    top_object_ = object;
  }
  if (depth_ % 64 == 0) {
    levels_.push_back(0);
  }
  if (object) {
    levels_.back() |= std::uint64_t{1} << (depth_ % 64);
  }
  ++depth_;
  mode_ = object ? Mode::kFirstKey : Mode::kFirstElement;
}

bool MemberReader::State::close(bool object) {
  if (depth_ == 0 || inside_object() != object) {
    return fail();
  }
  --depth_;
  if (depth_ % 64 == 0) {
    levels_.pop_back();
  } else {
    levels_.back() &= ~(std::uint64_t{1} << (depth_ % 64));
  }
  mode_ = Mode::kAfterValue;
  return true;
}

void MemberReader::State::set_member(Value value) {
  if (member_) {
    reading_.members[*member_] = std::move(value);
    member_.reset();
  }
}

void MemberReader::State::emit(unsigned char c) {
  if (role_ == Role::kTopKey) {
    for (std::uint64_t left = key_candidates_; left != 0; left &= left - 1) {
      const int i = __builtin_ctzll(left);
      const std::string_view name = wanted_[static_cast<std::size_t>(i)].name;
      if (key_length_ >= name.size() || static_cast<unsigned char>(name[key_length_]) != c) {
        key_candidates_ &= ~(std::uint64_t{1} << i);
      }
    }
    ++key_length_;
  } else if (role_ == Role::kKeptValue && !value_.too_long) {
    if (value_.text.size() >= value_max_) {
      value_.too_long = true;
      value_.text = std::string();  // give the memory back
    } else {
      value_.text.push_back(static_cast<char>(c));
    }
  }
}

void MemberReader::State::emit_code_point(std::uint32_t cp) {
  if (cp < 0x80) {
    emit(static_cast<unsigned char>(cp));
  } else if (cp < 0x800) {
    emit(static_cast<unsigned char>(0xC0 | (cp >> 6)));
    emit(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    emit(static_cast<unsigned char>(0xE0 | (cp >> 12)));
    emit(static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)));
    emit(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
  } else {
    emit(static_cast<unsigned char>(0xF0 | (cp >> 18)));
    emit(static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F)));
    emit(static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)));
    emit(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
  }
}

void MemberReader::State::key_ends() {
  if (role_ != Role::kTopKey) {
    return;
  }
  for (std::uint64_t left = key_candidates_; left != 0; left &= left - 1) {
    const int i = __builtin_ctzll(left);
    if (wanted_[static_cast<std::size_t>(i)].name.size() == key_length_) {
      member_ = static_cast<std::size_t>(i);
      return;
    }
  }
}

bool MemberReader::State::value_start(unsigned char c) {
  switch (c) {
    case '{':
    case '[':
      set_member(Value{});
      open(c == '{');
      return true;
    case '"':
      if (member_) {
        role_ = Role::kKeptValue;
        value_ = Value{Value::Kind::kString, {}, false, false};
        value_max_ = wanted_[*member_].max_bytes;
      } else {
        role_ = Role::kSkippedValue;
      }
      mode_ = Mode::kString;
      return true;
    case 't':
    case 'f':
    case 'n':
      literal_ = c == 't' ? "true" : c == 'f' ? "false" : "null";
      literal_at_ = 1;
      set_member(c == 'n' ? Value{} : Value{Value::Kind::kBoolean, {}, c == 't', false});
      mode_ = Mode::kLiteral;
      return true;
    default:
      break;
  }
  if (c != '-' && !is_digit(c)) {
    return fail();  // a NUL byte here too: the text ended before its value
  }
  set_member(Value{});
  mode_ = Mode::kNumber;
  number_ = Number::kMinus;
  if (c == '-') {
    return true;
  }
  bool consumed = false;
  return number_byte(c, consumed);
}

bool MemberReader::State::after_value(unsigned char c) {
  if (depth_ == 0) {
    // The full parser takes a NUL byte for the end of its input.
    if (c == '\0') {
      mode_ = Mode::kTrailing;
      return true;
    }
    return fail();
  }
  if (inside_object()) {
    if (c == ',') {
      mode_ = Mode::kKey;
      return true;
    }
    return c == '}' ? close(true) : fail();
  }
  if (c == ',') {
    mode_ = Mode::kValue;
    return true;
  }
  return c == ']' ? close(false) : fail();
}

bool MemberReader::State::string_byte(unsigned char c) {
  if (!utf8_.at_boundary() || c >= 0x80) {
    if (!utf8_.take(c)) {
      return fail();
    }
    emit(c);
    return true;
  }
  if (c == '"') {
    if (role_ == Role::kTopKey || role_ == Role::kInnerKey) {
      key_ends();
      mode_ = Mode::kColon;
    } else {
      if (role_ == Role::kKeptValue) {
        set_member(std::move(value_));
      }
      mode_ = Mode::kAfterValue;
    }
    return true;
  }
  if (c == '\\') {
    mode_ = Mode::kEscape;
    return true;
  }
  if (c < 0x20) {
    return fail();
  }
  emit(c);
  return true;
}

bool MemberReader::State::escape_byte(unsigned char c) {
  unsigned char decoded = 0;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      decoded = c;
      break;
    case 'b':
      decoded = '\b';
      break;
    case 'f':
      decoded = '\f';
      break;
    case 'n':
      decoded = '\n';
      break;
    case 'r':
      decoded = '\r';
      break;
    case 't':
      decoded = '\t';
      break;
    case 'u':
      start_unicode_escape();
      return true;
    default:
      return fail();
  }
  emit(decoded);
  mode_ = Mode::kString;
  return true;
}

// After "\u": four hex digits follow.
void MemberReader::State::start_unicode_escape() {
  mode_ = Mode::kUnicode;
  code_unit_ = 0;
  hex_left_ = 4;
}

bool MemberReader::State::unicode_digit(unsigned char c) {
  const int digit = hex_value(c);
  if (digit < 0) {
    return fail();
  }
  code_unit_ = code_unit_ * 16 + static_cast<std::uint32_t>(digit);
  if (--hex_left_ > 0) {
    return true;
  }
  const bool high = code_unit_ >= 0xD800 && code_unit_ <= 0xDBFF;
  const bool low = code_unit_ >= 0xDC00 && code_unit_ <= 0xDFFF;
  if (high_surrogate_ != 0) {
    if (!low) {
      return fail();
    }
    emit_code_point(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (code_unit_ - 0xDC00));
    high_surrogate_ = 0;
  } else if (high) {
    high_surrogate_ = code_unit_;
    mode_ = Mode::kSurrogateBackslash;
    return true;
  } else if (low) {
    return fail();
  } else {
    emit_code_point(code_unit_);
  }
  mode_ = Mode::kString;
  return true;
}

// Reads one byte of a number. A byte that cannot continue it ends it, unread (`consumed` false),
// where the number may end.
// This and the parts it hands bytes to are `inline`: they run for every byte of every number, and
// left as calls they cost number-dense input about a tenth more CPU than one function did.
inline bool MemberReader::State::number_byte(unsigned char c, bool& consumed) {
  consumed = true;
  switch (number_) {
    case Number::kMinus:
    case Number::kZero:
    case Number::kInteger:
      return integer_byte(c, consumed);
    case Number::kPoint:
    case Number::kFraction:
      return fraction_byte(c, consumed);
    case Number::kE:
    case Number::kSign:
    case Number::kExponent:
      return exponent_byte(c, consumed);
  }
  return fail();
}

// A point or an exponent may follow the integer part or the fraction; anything else ends the
// number.
inline bool MemberReader::State::after_digits(unsigned char c, bool& consumed) {
  if (c == 'e' || c == 'E') {
    number_ = Number::kE;
    return true;
  }
  consumed = false;
  mode_ = Mode::kAfterValue;
  return true;
}

inline bool MemberReader::State::integer_byte(unsigned char c, bool& consumed) {
  if (number_ == Number::kMinus) {
    if (c == '0') {
      number_ = Number::kZero;
      return true;
    }
    if (!is_digit(c)) {
      return fail();
    }
    number_ = Number::kInteger;
    return true;
  }
  if (number_ == Number::kInteger && is_digit(c)) {
    return true;
  }
  if (c == '.') {
    number_ = Number::kPoint;
    return true;
  }
  return after_digits(c, consumed);
}

inline bool MemberReader::State::fraction_byte(unsigned char c, bool& consumed) {
  if (is_digit(c)) {
    number_ = Number::kFraction;
    return true;
  }
  if (number_ == Number::kPoint) {
    return fail();
  }
  return after_digits(c, consumed);
}

inline bool MemberReader::State::exponent_byte(unsigned char c, bool& consumed) {
  if (number_ == Number::kE && (c == '+' || c == '-')) {
    number_ = Number::kSign;
    return true;
  }
  if (is_digit(c)) {
    number_ = Number::kExponent;
    return true;
  }
  if (number_ != Number::kExponent) {
    return fail();
  }
  consumed = false;
  mode_ = Mode::kAfterValue;
  return true;
}

// The helpers below take the bytes from `p` on, advance it past what they read and stop at `end`
// or where the mode they read for ends; false on a document that cannot be JSON.

bool MemberReader::State::string_bytes(const unsigned char*& p, const unsigned char* end) {
  // Strings hold most bytes of most documents: stay here until this one ends.
  while (p != end) {
    if (mode_ == Mode::kString) {
      if (utf8_.at_boundary()) {
        const unsigned char* plain = p;
        while (p != end && is_plain_string_byte(*p)) {
          ++p;
        }
        if (role_ == Role::kTopKey || role_ == Role::kKeptValue) {
          for (const unsigned char* at = plain; at != p; ++at) {
            emit(*at);
          }
        }
        if (p == end) {
          return true;
        }
      }
      if (!string_byte(*p++)) {
        return false;
      }
    } else if (mode_ == Mode::kEscape) {
      if (!escape_byte(*p++)) {
        return false;
      }
    } else if (mode_ == Mode::kUnicode) {
      if (!unicode_digit(*p++)) {
        return false;
      }
    } else {
      return true;
    }
  }
  return true;
}

bool MemberReader::State::trailing_bytes(const unsigned char*& p, const unsigned char* end) {
  if (utf8_.at_boundary()) {
    while (p != end && *p < 0x80) {
      ++p;
    }
    if (p == end) {
      return true;
    }
  }
  return utf8_.take(*p++) || fail();
}

// The byte-order mark, when the document starts with one, and the low surrogate's "\u".
bool MemberReader::State::fixed_byte(const unsigned char*& p) {
  switch (mode_) {
    case Mode::kStart:
      if (*p == 0xEF) {
        ++p;
        mode_ = Mode::kMark1;
      } else {
        mode_ = Mode::kValue;
      }
      return true;
    case Mode::kMark1:
    case Mode::kMark2:
      if (*p++ != (mode_ == Mode::kMark1 ? 0xBB : 0xBF)) {
        return fail();
      }
      mode_ = mode_ == Mode::kMark1 ? Mode::kMark2 : Mode::kValue;
      return true;
    case Mode::kSurrogateBackslash:
      if (*p++ != '\\') {
        return fail();
      }
      mode_ = Mode::kSurrogateU;
      return true;
    case Mode::kSurrogateU:
      if (*p++ != 'u') {
        return fail();
      }
      start_unicode_escape();
      return true;
    default:
      return fail();
  }
}

bool MemberReader::State::literal_byte(const unsigned char*& p) {
  if (*p++ != static_cast<unsigned char>(literal_[literal_at_])) {
    return fail();
  }
  if (++literal_at_ == literal_.size()) {
    mode_ = Mode::kAfterValue;
  }
  return true;
}

bool MemberReader::State::number_bytes(const unsigned char*& p) {
  bool consumed = false;
  if (!number_byte(*p, consumed)) {
    return false;
  }
  if (consumed) {
    ++p;
  }
  return true;
}

// White space, then one byte of the document's structure: a value's start, a key's quote, a
// colon, a comma or a closing bracket.
bool MemberReader::State::structure_bytes(const unsigned char*& p, const unsigned char* end) {
  while (p != end && is_white_space(*p)) {
    ++p;
  }
  if (p == end) {
    return true;
  }
  return structure_byte(*p++);
}

bool MemberReader::State::structure_byte(unsigned char c) {
  switch (mode_) {
    case Mode::kFirstElement:
      return c == ']' ? close(false) : value_start(c);
    case Mode::kValue:
      return value_start(c);
    case Mode::kFirstKey:
    case Mode::kKey:
      if (c == '}' && mode_ == Mode::kFirstKey) {
        return close(true);
      }
      if (c != '"') {
        return fail();
      }
      role_ = depth_ == 1 ? Role::kTopKey : Role::kInnerKey;
      key_candidates_ =
          wanted_.size() >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << wanted_.size()) - 1;
      key_length_ = 0;
      mode_ = Mode::kString;
      return true;
    case Mode::kColon:
      if (c != ':') {
        return fail();
      }
      mode_ = Mode::kValue;
      return true;
    default:
      return after_value(c);
  }
}

bool MemberReader::State::run(const unsigned char* p, const unsigned char* end) {
  while (p != end) {
    bool ok = false;
    switch (mode_) {
      case Mode::kString:
      case Mode::kEscape:
      case Mode::kUnicode:
        ok = string_bytes(p, end);
        break;
      case Mode::kTrailing:
        ok = trailing_bytes(p, end);
        break;
      case Mode::kStart:
      case Mode::kMark1:
      case Mode::kMark2:
      case Mode::kSurrogateBackslash:
      case Mode::kSurrogateU:
        ok = fixed_byte(p);
        break;
      case Mode::kLiteral:
        ok = literal_byte(p);
        break;
      case Mode::kNumber:
        ok = number_bytes(p);
        break;
      case Mode::kFailed:
        return false;
      case Mode::kValue:
      case Mode::kFirstElement:
      case Mode::kFirstKey:
      case Mode::kKey:
      case Mode::kColon:
      case Mode::kAfterValue:
        ok = structure_bytes(p, end);
        break;
    }
    if (!ok) {
      return false;
    }
  }
  return true;
}

StatusOr<Reading> read_file_members(const std::filesystem::path& path,
                                    std::span<const Wanted> wanted) {
  StatusOr<env::File> file = open_regular_file(path);
  if (!file) {
    return file.error();
  }
  return read_open_file_members(file->get(), path, wanted);
}

StatusOr<Reading> read_open_file_members(env::NativeFile file, const std::filesystem::path& path,
                                         std::span<const Wanted> wanted) {
  MemberReader reader(wanted);
  if (Status read =
          read_pieces(file, path, [&reader](std::string_view piece) { return reader.feed(piece); });
      !read) {
    return read;
  }
  return reader.finish();
}

Reading read_members(std::string_view text, std::span<const Wanted> wanted) {
  MemberReader reader(wanted);
  reader.feed(text);
  return reader.finish();
}

Reading read_members(std::string_view text, std::initializer_list<std::string_view> names) {
  std::vector<Wanted> wanted;
  wanted.reserve(names.size());
  for (const std::string_view name : names) {
    wanted.push_back(Wanted{name, kNoLimit});
  }
  return read_members(text, wanted);
}

}  // namespace tovin::json_object
