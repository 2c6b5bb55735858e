// A perch's registration record, written by other sessions: any content gives a record or none, a
// record's texts are the members as JSON holds them, and only UTF-8 JSON objects within the
// nesting bound with a string session id are records.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "testkit/fuzz_target.h"
#include "tovin/json_nesting.h"
#include "tovin/perch.h"
#include "utf8/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content = testkit::fuzz::as_text(data, size);
  const std::optional<tovin::perch::Record> record = tovin::perch::parse_record(content);
  const bool readable = utf8::is_valid(content) && !tovin::json_nests_deeper_than(content);
  const nlohmann::json json =
      readable ? nlohmann::json::parse(content, nullptr, /*allow_exceptions=*/false)
               : nlohmann::json();
  const bool has_session =
      json.is_object() && json.contains("session_id") && json["session_id"].is_string();
  FUZZ_CHECK(record.has_value() == (readable && has_session));
  if (!record) {
    return 0;
  }
  FUZZ_CHECK(record->session_id == json["session_id"].get<std::string>());
  FUZZ_CHECK(utf8::is_valid(record->session_id));
  const bool has_mode = json.contains("mode") && json["mode"].is_string();
  FUZZ_CHECK(record->mode == (has_mode ? json["mode"].get<std::string>() : std::string()));
  return 0;
}
