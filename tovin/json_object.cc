#include "tovin/json_object.h"

#include <cstddef>
#include <nlohmann/json.hpp>

#include "utf8/utf8.h"

namespace tovin::json_object {
namespace {

// Deep enough for any record tovin reads; deeper documents go to the full parser.
constexpr int kMaxPlainDepth = 64;
// Longer numbers could overflow a double, which the full parser rejects; leave them to it.
constexpr std::size_t kMaxPlainNumberLength = 20;

// A scanner of the JSON subset the full parser is sure to read the same way. Every method returns
// false (or none) as soon as the text leaves that subset, whether or not it is valid JSON.
class PlainScanner {
 public:
  explicit PlainScanner(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }

  void skip_white_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  // A string without escapes or control characters, after its opening quote has been seen.
  std::optional<std::string_view> plain_string() {
    if (!take('"')) {
      return std::nullopt;
    }
    const std::size_t start = pos_;
    for (; pos_ < text_.size(); ++pos_) {
      const auto byte = static_cast<unsigned char>(text_[pos_]);
      if (byte == '"') {
        return text_.substr(start, pos_++ - start);
      }
      if (byte == '\\' || byte < 0x20) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) {
      return false;
    }
    pos_ += word.size();
    return true;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)? and short: no exponent.
  bool number() {
    const std::size_t start = pos_;
    take('-');
    if (take('0')) {
      // a leading zero stands alone
    } else if (digits() == 0) {
      return false;
    }
    if (take('.') && digits() == 0) {
      return false;
    }
    if (peek('e') || peek('E')) {
      return false;
    }
    return pos_ - start <= kMaxPlainNumberLength;
  }

  // Any plain value, which is read only to be skipped.
  bool skip_value(int depth) {
    if (depth > kMaxPlainDepth) {
      return false;
    }
    if (peek('"')) {
      return plain_string().has_value();
    }
    if (take('{')) {
      return skip_members(depth + 1);
    }
    if (take('[')) {
      return skip_elements(depth + 1);
    }
    if (literal("true") || literal("false") || literal("null")) {
      return true;
    }
    return number();
  }

 private:
  std::size_t digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      ++pos_;
    }
    return pos_ - start;
  }

  bool skip_members(int depth) {
    skip_white_space();
    if (take('}')) {
      return true;
    }
    do {
      skip_white_space();
      if (!plain_string()) {
        return false;
      }
      skip_white_space();
      if (!take(':')) {
        return false;
      }
      skip_white_space();
      if (!skip_value(depth)) {
        return false;
      }
      skip_white_space();
    } while (take(','));
    return take('}');
  }

  bool skip_elements(int depth) {
    skip_white_space();
    if (take(']')) {
      return true;
    }
    do {
      skip_white_space();
      if (!skip_value(depth)) {
        return false;
      }
      skip_white_space();
    } while (take(','));
    return take(']');
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::optional<std::size_t> index_of(std::string_view key,
                                    std::initializer_list<std::string_view> names) {
  std::size_t index = 0;
  for (std::string_view name : names) {
    if (name == key) {
      return index;
    }
    ++index;
  }
  return std::nullopt;
}

// Takes the events of the full parser and keeps only the top-level members asked for: the
// document is never built, so a large one costs only the copies the parser makes of its longest
// token.
class MemberPicker final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit MemberPicker(std::initializer_list<std::string_view> names)
      : names_(names), members_(names.size()) {}

  // Called once the whole text parsed.
  Reading take_reading() {
    if (!top_is_object_) {
      return Reading{Shape::kNotObject, {}};
    }
    return Reading{Shape::kObject, std::move(members_)};
  }

  bool null() override { return scalar(Value{}); }
  bool boolean(bool value) override { return scalar(Value{Value::Kind::kBoolean, {}, value}); }
  bool number_integer(number_integer_t /*value*/) override { return scalar(Value{}); }
  bool number_unsigned(number_unsigned_t /*value*/) override { return scalar(Value{}); }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override {
    return scalar(Value{});
  }
  bool string(string_t& value) override {
    if (depth_ == 1 && wanted_) {
      return scalar(Value{Value::Kind::kString, std::move(value), false});
    }
    return scalar(Value{});
  }
  bool binary(binary_t& /*value*/) override { return scalar(Value{}); }
  bool start_object(std::size_t /*size*/) override {
    if (depth_ == 0) {
      top_is_object_ = true;
    }
    return open();
  }
  bool key(string_t& name) override {
    if (depth_ == 1) {
      wanted_ = index_of(name, names_);
    }
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t /*size*/) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::json::exception& /*error*/) override {
    return false;
  }

 private:
  // A value directly inside the top-level object, after a key asked for, is kept; when a key is
  // repeated, the last one counts.
  bool scalar(Value value) {
    if (depth_ == 1 && wanted_) {
      members_[*wanted_] = std::move(value);
      wanted_.reset();
    }
    return true;
  }
  bool open() {
    scalar(Value{});
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::initializer_list<std::string_view> names_;
  std::vector<std::optional<Value>> members_;
  std::optional<std::size_t> wanted_;
  std::size_t depth_ = 0;
  bool top_is_object_ = false;
};

}  // namespace

namespace detail {

std::optional<Reading> read_plain(std::string_view text,
                                  std::initializer_list<std::string_view> names) {
  // The full parser also checks the encoding of every string, and skips a byte order mark.
  if (!utf8::is_valid(text)) {
    return std::nullopt;
  }
  PlainScanner scan(text);
  scan.skip_white_space();
  if (!scan.take('{')) {
    return std::nullopt;
  }
  Reading reading{Shape::kObject, std::vector<std::optional<Value>>(names.size())};
  scan.skip_white_space();
  if (!scan.take('}')) {
    do {
      scan.skip_white_space();
      const std::optional<std::string_view> key = scan.plain_string();
      if (!key) {
        return std::nullopt;
      }
      scan.skip_white_space();
      if (!scan.take(':')) {
        return std::nullopt;
      }
      scan.skip_white_space();
      const std::optional<std::size_t> wanted = index_of(*key, names);
      Value value;
      if (scan.peek('"')) {
        const std::optional<std::string_view> text_value = scan.plain_string();
        if (!text_value) {
          return std::nullopt;
        }
        value.kind = Value::Kind::kString;
        if (wanted) {
          value.text = *text_value;  // only what is asked for: other members may be huge
        }
      } else if (scan.literal("true")) {
        value.kind = Value::Kind::kBoolean;
        value.boolean = true;
      } else if (scan.literal("false")) {
        value.kind = Value::Kind::kBoolean;
      } else if (!scan.skip_value(1)) {
        return std::nullopt;
      }
      if (wanted) {
        // A repeated member: which one counts is the full parser's business.
        if (reading.members[*wanted]) {
          return std::nullopt;
        }
        reading.members[*wanted] = std::move(value);
      }
      scan.skip_white_space();
    } while (scan.take(','));
    if (!scan.take('}')) {
      return std::nullopt;
    }
  }
  scan.skip_white_space();
  if (!scan.at_end()) {
    return std::nullopt;
  }
  return reading;
}

Reading read_parsed(std::string_view text, std::initializer_list<std::string_view> names) {
  MemberPicker picker(names);
  if (!nlohmann::json::sax_parse(text, &picker)) {
    return Reading{Shape::kNotJson, {}};
  }
  return picker.take_reading();
}

}  // namespace detail

Reading read_members(std::string_view text, std::initializer_list<std::string_view> names) {
  if (std::optional<Reading> plain = detail::read_plain(text, names)) {
    return std::move(*plain);
  }
  if (text.size() > kMaxParsedBytes) {
    return Reading{Shape::kTooLargeToParse, {}};
  }
  return detail::read_parsed(text, names);
}

}  // namespace tovin::json_object
