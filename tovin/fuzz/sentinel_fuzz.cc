// The sentinel: any content reads as a version or as malformed, and a version read back from the
// sentinel tovin writes for it is the same version, text and all.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "testkit/fuzz_target.h"
#include "tovin/semver.h"
#include "tovin/sentinel.h"
#include "utf8/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content = testkit::fuzz::as_text(data, size);
  const std::optional<tovin::semver::Version> version = tovin::sentinel::parse(content);
  if (!version) {
    return 0;
  }
  // Only UTF-8 JSON whose "version" member holds exactly the version's text is a sentinel.
  FUZZ_CHECK(utf8::is_valid(content));
  const nlohmann::json json = nlohmann::json::parse(content, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(json.is_object() && json.contains("version") && json["version"].is_string());
  FUZZ_CHECK(json["version"].get<std::string>() == version->text);

  const std::string rewritten = tovin::sentinel::render(*version);
  const std::optional<tovin::semver::Version> again = tovin::sentinel::parse(rewritten);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->text == version->text);
  FUZZ_CHECK(*again == *version);
  FUZZ_CHECK(tovin::sentinel::render(*again) == rewritten);
  return 0;
}
