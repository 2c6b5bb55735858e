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
        value.text = *text_value;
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
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) {
    return Reading{Shape::kNotJson, {}};
  }
  if (!json.is_object()) {
    return Reading{Shape::kNotObject, {}};
  }
  Reading reading{Shape::kObject, {}};
  reading.members.reserve(names.size());
  for (std::string_view name : names) {
    const auto member = json.find(name);
    if (member == json.end()) {
      reading.members.emplace_back();
      continue;
    }
    Value value;
    if (member->is_string()) {
      value.kind = Value::Kind::kString;
      value.text = member->get_ref<const std::string&>();
    } else if (member->is_boolean()) {
      value.kind = Value::Kind::kBoolean;
      value.boolean = member->get<bool>();
    }
    reading.members.emplace_back(std::move(value));
  }
  return reading;
}

}  // namespace detail

Reading read_members(std::string_view text, std::initializer_list<std::string_view> names) {
  if (std::optional<Reading> plain = detail::read_plain(text, names)) {
    return std::move(*plain);
  }
  return detail::read_parsed(text, names);
}

}  // namespace tovin::json_object
