#include "tovin/json_object_oracle.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "utf8/utf8.h"

namespace tovin::json_object {

namespace {

// Parses without building anything and keeps where a number too large for a double ended, the
// one refusal of the full parser that tovin does not share.
class OverflowFinder : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Where the first such number stands in the text, when the parser stopped at one.
  std::optional<std::pair<std::size_t, std::size_t>> overflow;

  bool null() override { return true; }
  bool boolean(bool /*value*/) override { return true; }
  bool number_integer(number_integer_t /*value*/) override { return true; }
  bool number_unsigned(number_unsigned_t /*value*/) override { return true; }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return true; }
  bool string(string_t& /*value*/) override { return true; }
  bool binary(binary_t& /*value*/) override { return true; }
  bool start_object(std::size_t /*size*/) override { return true; }
  bool key(string_t& /*value*/) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t /*size*/) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t end, const std::string& token,
                   const nlohmann::detail::exception& error) override {
    constexpr int kNumberOverflow = 406;
    if (error.id == kNumberOverflow && token.size() <= end) {
      overflow = std::pair{end - token.size(), token.size()};
    }
    return false;
  }
};

}  // namespace

// The full parser's reading of `text` as JSON (discarded when it is none), where a number of any
// size is a number: each one it refuses as too large for a double is read as 0, which is all
// tovin, keeping no number, can tell of it.
nlohmann::json full_json(std::string_view text) {
  std::string bytes(text);
  for (;;) {
    nlohmann::json json = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!json.is_discarded()) {
      return json;
    }
    OverflowFinder finder;
    nlohmann::json::sax_parse(bytes, &finder);
    if (!finder.overflow) {
      return json;
    }
    // The space keeps what follows a token of its own, as it was after the long number.
    bytes.replace(finder.overflow->first, finder.overflow->second, "0 ");
  }
}

// The full parser's reading of `text`, which tovin also requires to be UTF-8 as a whole.
Reading full_parse(std::string_view text, std::span<const Wanted> wanted) {
  if (!utf8::is_valid(text)) {
    return Reading{Shape::kNotJson, {}};
  }
  const nlohmann::json json = full_json(text);
  if (json.is_discarded()) {
    return Reading{Shape::kNotJson, {}};
  }
  if (!json.is_object()) {
    return Reading{Shape::kNotObject, {}};
  }
  Reading reading{Shape::kObject, {}};
  for (const Wanted& name : wanted) {
    const auto member = json.find(std::string(name.name));
    if (member == json.end()) {
      reading.members.emplace_back();
    } else if (member->is_string()) {
      const auto& value = member->get_ref<const std::string&>();
      reading.members.emplace_back(value.size() > name.max_bytes
                                       ? Value{Value::Kind::kString, {}, false, true}
                                       : Value{Value::Kind::kString, value, false, false});
    } else if (member->is_boolean()) {
      reading.members.emplace_back(Value{Value::Kind::kBoolean, {}, member->get<bool>(), false});
    } else {
      reading.members.emplace_back(Value{});
    }
  }
  return reading;
}

}  // namespace tovin::json_object
