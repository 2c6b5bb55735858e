// The sentinel: any content reads as a version exactly when it is a UTF-8 JSON object whose
// "version" member is a string holding a valid version (as the full parser reads it), and a
// version read back from the sentinel tovin writes for it is the same version, text and all.
#include <optional>
#include <string>

#include "testkit/fuzz_target.h"
#include "tovin/json_object_full_parse.h"
#include "tovin/semver.h"
#include "tovin/sentinel.h"
#include "utf8/utf8.h"

namespace sentinel_fuzz {

FUZZ_TARGET(sentinel_fuzz) {
  const std::string_view content = testkit::fuzz::as_text(data, size);
  const std::optional<tovin::semver::Version> version = tovin::sentinel::parse(content);
  using tovin::json_object::Value;
  constexpr tovin::json_object::Wanted kVersion[] = {{"version"}};
  const tovin::json_object::Reading full = tovin::json_object::full_parse(content, kVersion);
  const bool has_version_text = full.shape == tovin::json_object::Shape::kObject &&
                                full.members[0] && full.members[0]->kind == Value::Kind::kString;
  const std::optional<tovin::semver::Version> expected =
      has_version_text ? tovin::semver::parse(full.members[0]->text) : std::nullopt;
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
