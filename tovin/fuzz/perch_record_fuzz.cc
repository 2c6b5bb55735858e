// A perch's registration record, written by other sessions: any content gives a record or none, a
// record's texts are the members as the full parser reads them, and only UTF-8 JSON objects with a
// string session id, at any depth, are records. A session id longer than the reader keeps is cut,
// never matched.
#include <optional>
#include <string>

#include "testkit/fuzz_target.h"
#include "tovin/json_object_full_parse.h"
#include "tovin/perch.h"
#include "utf8/utf8.h"

namespace perch_record_fuzz {

FUZZ_TARGET(perch_record_fuzz) {
  const std::string_view content = testkit::fuzz::as_text(data, size);
  const std::optional<tovin::perch::Record> record = tovin::perch::parse_record(content);
  using tovin::json_object::Value;
  constexpr tovin::json_object::Wanted kMembers[] = {{"session_id"}, {"mode"}};
  const tovin::json_object::Reading full = tovin::json_object::full_parse(content, kMembers);
  const auto string_member = [&full](std::size_t index) -> std::optional<std::string> {
    if (full.shape != tovin::json_object::Shape::kObject || !full.members[index] ||
        full.members[index]->kind != Value::Kind::kString) {
      return std::nullopt;
    }
    return full.members[index]->text;
  };
  const std::optional<std::string> full_session = string_member(0);
  FUZZ_CHECK(record.has_value() == full_session.has_value());
  if (!record) {
    return 0;
  }
  const std::string& session = *full_session;
  FUZZ_CHECK(record->session_id == session && !record->session_id_cut);
  FUZZ_CHECK(utf8::is_valid(record->session_id));
  const std::optional<std::string> full_mode = string_member(1);
  const bool has_mode = full_mode && full_mode->size() <= tovin::perch::kMaxModeBytes;
  FUZZ_CHECK(record->mode == (has_mode ? *full_mode : std::string()));
  if (!session.empty()) {
    const std::optional<tovin::perch::Record> cut =
        tovin::perch::parse_record(content, session.size() - 1);
    FUZZ_CHECK(cut.has_value() && cut->session_id_cut && cut->session_id.empty());
  }
  return 0;
}

}  // namespace perch_record_fuzz
