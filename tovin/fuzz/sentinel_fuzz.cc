// The sentinel: any content reads as a version exactly when it is a UTF-8 JSON object whose
// "version" member is a string holding a valid version (as the full parser reads it), and a
// version read back from the sentinel tovin writes for it is the same version, text and all.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "testkit/fuzz_target.h"
#include "tovin/json_object_oracle.h"
#include "tovin/semver.h"
#include "tovin/sentinel.h"
#include "utf8/utf8.h"

namespace sentinel_fuzz {

FUZZ_TARGET(sentinel_fuzz) {
  const std::string_view content = testkit::fuzz::as_text(data, size);
  const std::optional<tovin::semver::Version> version = tovin::sentinel::parse(content);
  const nlohmann::json json = utf8::is_valid(content)
                                  ? tovin::json_object::full_json(content)
                                  : nlohmann::json(nlohmann::json::value_t::discarded);
  const bool has_version_text =
      json.is_object() && json.contains("version") && json["version"].is_string();
  const std::optional<tovin::semver::Version> expected =
      has_version_text ? tovin::semver::parse(json["version"].get<std::string>()) : std::nullopt;
  FUZZ_CHECK(version.has_value() == expected.has_value());
  if (!version) {
    return 0;
  }
  FUZZ_CHECK(version->text == expected->text);

  const std::string rewritten = tovin::sentinel::render(*version);
  const std::optional<tovin::semver::Version> again = tovin::sentinel::parse(rewritten);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->text == version->text);
  FUZZ_CHECK(*again == *version);
  FUZZ_CHECK(tovin::sentinel::render(*again) == rewritten);
  return 0;
}

}  // namespace sentinel_fuzz
