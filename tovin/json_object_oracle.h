// The answer nlohmann's full parser gives where tovin's streaming member reader gives a Reading:
// the oracle of the reader's differential test and fuzz target, never part of tovin itself.
#ifndef TOVIN_JSON_OBJECT_ORACLE_H_
#define TOVIN_JSON_OBJECT_ORACLE_H_

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "tovin/json_object.h"
#include "utf8/utf8.h"

namespace tovin::json_object {

// The full parser's reading of `text`, which tovin also requires to be UTF-8 as a whole.
inline Reading full_parse(std::string_view text, std::span<const Wanted> wanted) {
  if (!utf8::is_valid(text)) {
    return Reading{Shape::kNotJson, {}};
  }
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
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

#endif  // TOVIN_JSON_OBJECT_ORACLE_H_
