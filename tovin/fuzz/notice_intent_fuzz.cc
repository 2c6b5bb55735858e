// The notice intent, the record that makes a notice exactly-once across a kill: any content reads
// as an intent or as broken; an intent reads back from the file tovin writes for it unchanged
// (perch names that are not UTF-8 included); and an intent with any one member missing, or of
// another type, or with its perch given both ways, is broken.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "testkit/fuzz_target.h"
#include "tovin/notice_intent.h"
#include "tovin/perch.h"
#include "utf8/utf8.h"

namespace notice_intent_fuzz {

namespace {

using tovin::notice_intent::Intent;

bool same(const Intent& a, const Intent& b) {
  return a.id == b.id && a.from.text == b.from.text && a.to.text == b.to.text && a.perch == b.perch;
}

bool is_lower_hex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

FUZZ_TARGET(notice_intent_fuzz) {
  const std::string_view content = testkit::fuzz::as_text(data, size);
  const std::optional<Intent> intent = tovin::notice_intent::parse(content);
  if (!intent) {
    return 0;
  }
  FUZZ_CHECK(utf8::is_valid(content));
  FUZZ_CHECK(intent->id.size() == 32 && is_lower_hex(intent->id));
  FUZZ_CHECK(tovin::perch::is_valid_name(intent->perch));

  const std::string rendered = tovin::notice_intent::render(*intent);
  const std::optional<Intent> again = tovin::notice_intent::parse(rendered);
  FUZZ_CHECK(again.has_value() && same(*again, *intent));
  FUZZ_CHECK(tovin::notice_intent::render(*again) == rendered);

  // Every member is needed, as a string; the perch is written one way only.
  const nlohmann::json json = nlohmann::json::parse(rendered);
  const char* const perch_member = json.contains("perch") ? "perch" : "perch_hex";
  FUZZ_CHECK(json.contains("perch") != json.contains("perch_hex"));
  nlohmann::json both = json;
  both[json.contains("perch") ? "perch_hex" : "perch"] = json[perch_member];
  FUZZ_CHECK(!tovin::notice_intent::parse(both.dump()));
  for (const char* member : {"id", "from", "to", perch_member}) {
    nlohmann::json without = json;
    without.erase(member);
    FUZZ_CHECK(!tovin::notice_intent::parse(without.dump()));
    for (const nlohmann::json& other : {nlohmann::json(1), nlohmann::json(true), nlohmann::json(),
                                        nlohmann::json::array({json[member]}),
                                        nlohmann::json::object({{member, json[member]}})}) {
      nlohmann::json retyped = json;
      retyped[member] = other;
      FUZZ_CHECK(!tovin::notice_intent::parse(retyped.dump()));
    }
  }
  return 0;
}

}  // namespace notice_intent_fuzz
