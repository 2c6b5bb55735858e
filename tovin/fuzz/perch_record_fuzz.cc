// A perch's registration record, written by other sessions: any content gives a record or none, a
// record's texts are the members as the full parser reads them, and only UTF-8 JSON objects with a
// string session id, at any depth, are records. A session id longer than the reader keeps is cut,
// never matched.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "testkit/fuzz_target.h"
#include "tovin/json_object_oracle.h"
#include "tovin/perch.h"
#include "utf8/utf8.h"

namespace perch_record_fuzz {

FUZZ_TARGET(perch_record_fuzz) {
  const std::string_view content = testkit::fuzz::as_text(data, size);
  const std::optional<tovin::perch::Record> record = tovin::perch::parse_record(content);
  const nlohmann::json json = utf8::is_valid(content)
                                  ? tovin::json_object::full_json(content)
                                  : nlohmann::json(nlohmann::json::value_t::discarded);
  const bool has_session =
      json.is_object() && json.contains("session_id") && json["session_id"].is_string();
  FUZZ_CHECK(record.has_value() == has_session);
  if (!record) {
    return 0;
  }
  const std::string session = json["session_id"].get<std::string>();
  FUZZ_CHECK(record->session_id == session && !record->session_id_cut);
  FUZZ_CHECK(utf8::is_valid(record->session_id));
  const bool has_mode = json.contains("mode") && json["mode"].is_string() &&
                        json["mode"].get<std::string>().size() <= tovin::perch::kMaxModeBytes;
  FUZZ_CHECK(record->mode == (has_mode ? json["mode"].get<std::string>() : std::string()));
  if (!session.empty()) {
    const std::optional<tovin::perch::Record> cut =
        tovin::perch::parse_record(content, session.size() - 1);
    FUZZ_CHECK(cut.has_value() && cut->session_id_cut && cut->session_id.empty());
  }
  return 0;
}

}  // namespace perch_record_fuzz
