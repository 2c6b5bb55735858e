/*
 * Builds the object by appending to one string that starts as `{`; text() closes a copy, so
 * members can still be added afterwards.
 */
#include "tovin/json_writer.h"

#include "utf8/json_escape.h"

namespace tovin {

void JsonObjectWriter::start_member(std::string_view name) {
  // A size of 1 means only the opening brace is there.
  if (text_.size() > 1) {
    text_ += ',';
  }
  text_ += '"';
  utf8::append_json_escaped(text_, name);
  text_ += "\":";
}

JsonObjectWriter& JsonObjectWriter::string(std::string_view name, std::string_view value) {
  start_member(name);
  text_ += '"';
  utf8::append_json_escaped(text_, value);
  text_ += '"';
  return *this;
}

JsonObjectWriter& JsonObjectWriter::integer(std::string_view name, std::int64_t value) {
  start_member(name);
  text_ += std::to_string(value);
  return *this;
}

std::string JsonObjectWriter::text() const {
  return text_ + '}';
}

}  // namespace tovin
