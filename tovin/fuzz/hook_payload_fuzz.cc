// The hook payload: whatever a host pipes in, the parser gives a payload or a reason, never both,
// and it accepts exactly the UTF-8 JSON objects no deeper than the nesting bound whose two members
// have their types. The bound is measured here on the parsed document, independently of the cheap
// scan the parser uses before parsing.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "testkit/fuzz_target.h"
#include "tovin/hook_payload.h"
#include "tovin/json_nesting.h"
#include "tovin/json_object_oracle.h"
#include "utf8/utf8.h"

namespace hook_payload_fuzz {

namespace {

using tovin::hook_payload::Parsed;

// Levels of arrays and objects in a parsed document; a scalar has none.
std::size_t depth_of(const nlohmann::json& json) {
  if (!json.is_structured()) {
    return 0;
  }
  std::size_t deepest = 0;
  for (const nlohmann::json& item : json) {
    deepest = std::max(deepest, depth_of(item));
  }
  return deepest + 1;
}

bool acceptable(std::string_view bytes, const nlohmann::json& json) {
  if (bytes.size() > tovin::hook_payload::kMaxBytes || !utf8::is_valid(bytes) ||
      !json.is_object() || depth_of(json) > tovin::kMaxJsonNesting) {
    return false;
  }
  const auto session = json.find("session_id");
  const auto active = json.find("stop_hook_active");
  return (session == json.end() || session->is_string()) &&
         (active == json.end() || active->is_boolean());
}

}  // namespace

FUZZ_TARGET(hook_payload_fuzz) {
  const std::string_view bytes = testkit::fuzz::as_text(data, size);
  const Parsed parsed = tovin::hook_payload::parse(bytes);
  const nlohmann::json json = tovin::json_object::full_json(bytes);

  FUZZ_CHECK(parsed.problem.empty() == acceptable(bytes, json));
  if (!parsed.problem.empty()) {
    FUZZ_CHECK(!parsed.payload.session_id && !parsed.payload.stop_hook_active);
    return 0;
  }
  const auto session = json.find("session_id");
  FUZZ_CHECK(parsed.payload.session_id.has_value() == (session != json.end()));
  if (parsed.payload.session_id) {
    FUZZ_CHECK(*parsed.payload.session_id == session->get<std::string>());
    FUZZ_CHECK(utf8::is_valid(*parsed.payload.session_id));
  }
  FUZZ_CHECK(parsed.payload.stop_hook_active == json.value("stop_hook_active", false));
  return 0;
}

}  // namespace hook_payload_fuzz
