/*
 * Wraps nlohmann's parser and writer behind plain types. read_json() parses a text once and
 * flattens the top-level object into JsonMember entries, which the string() and integer() lookups
 * then serve. In the other direction, JsonObjectWriter collects members in a vector and builds the
 * JSON when text() is called, so add() itself never meets a bad byte sequence.
 */
#include "testkit/json_text.h"

#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>

namespace testkit {

bool is_json(std::string_view text) {
  return nlohmann::json::accept(text);
}

std::optional<std::string> JsonReading::string(std::string_view name) const {
  const auto member = members.find(name);
  return member == members.end() ? std::nullopt : member->second.string;
}

std::optional<std::int64_t> JsonReading::integer(std::string_view name) const {
  const auto member = members.find(name);
  return member == members.end() ? std::nullopt : member->second.integer;
}

JsonReading read_json(std::string_view text) {
  JsonReading reading;
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // The non-empty words are what makes JsonReading::is_json() false; is_object and members keep
    // their empty defaults.
    reading.error = e.what();
    return reading;
  }
  if (!json.is_object()) {
    return reading;
  }
  reading.is_object = true;
  for (const auto& [name, value] : json.items()) {
    JsonMember member{value.dump(), std::nullopt, std::nullopt};
    if (value.is_string()) {
      member.string = value.get<std::string>();
    } else if (value.is_number_integer() && !value.is_number_unsigned()) {
      // is_number_integer() is also true for unsigned numbers, and the parser stores non-negative
      // integers as unsigned. So -3 is taken here and 25 in the next branch, while
      // 18446744073709551615 exceeds INT64_MAX and leaves integer empty.
      member.integer = value.get<std::int64_t>();
    } else if (value.is_number_unsigned() &&
               value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
      member.integer = static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    reading.members.insert_or_assign(name, std::move(member));
  }
  return reading;
}

JsonObjectWriter& JsonObjectWriter::add(std::string_view name, std::string_view value) {
  members_.emplace_back(std::string(name), std::string(value));
  return *this;
}

JsonObjectWriter& JsonObjectWriter::add(std::string_view name, std::uint64_t value) {
  members_.emplace_back(std::string(name), value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::add(std::string_view name, EmptyArray value) {
  members_.emplace_back(std::string(name), value);
  return *this;
}

std::string JsonObjectWriter::text(InvalidUtf8 invalid) const {
  // Made an object explicitly, since a default value would be written as null rather than {} when
  // no member was added.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [name, value] : members_) {
    // Adding a name twice keeps its first position and takes the later value.
    nlohmann::ordered_json& slot = object[name];
    std::visit(
        [&slot](const auto& v) {
          // EmptyArray has no conversion to JSON, so the assignment below must not be compiled for
          // it.
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, EmptyArray>) {
            slot = nlohmann::ordered_json::array();
          } else {
            slot = v;
          }
        },
        value);
  }
  return object.dump(-1, ' ', false,
                     invalid == InvalidUtf8::kReplace
                         ? nlohmann::ordered_json::error_handler_t::replace
                         : nlohmann::ordered_json::error_handler_t::strict);
}

}  // namespace testkit
