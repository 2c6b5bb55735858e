// Semantic versions. The input is up to three lines, each a candidate version. A text that parses
// keeps its exact text and parses again to the same version; and on the versions that parse,
// precedence is a total order: antisymmetric, transitive, and equal exactly when the texts are
// equal once the build part is dropped.
#include <fmt/core.h>

#include <compare>
#include <optional>
#include <string>
#include <vector>

#include "testkit/fuzz_target.h"
#include "tovin/semver.h"

namespace semver_fuzz {

namespace {

using tovin::semver::Version;

std::string_view without_build(std::string_view text) {
  return text.substr(0, text.find('+'));
}

std::strong_ordering reversed(std::strong_ordering order) {
  if (std::is_lt(order)) {
    return std::strong_ordering::greater;
  }
  return std::is_gt(order) ? std::strong_ordering::less : std::strong_ordering::equal;
}

}  // namespace

FUZZ_TARGET(semver_fuzz) {
  std::vector<Version> versions;
  for (std::string_view line : testkit::fuzz::split(testkit::fuzz::as_text(data, size), '\n')) {
    if (versions.size() == 3) {
      break;
    }
    std::optional<Version> version = tovin::semver::parse(line);
    if (!version) {
      continue;
    }
    FUZZ_CHECK(version->text == line);
    const std::optional<Version> again = tovin::semver::parse(version->text);
    FUZZ_CHECK(again && again->core().major == version->core().major &&
               again->core().minor == version->core().minor &&
               again->core().patch == version->core().patch &&
               again->prerelease() == version->prerelease() && again->build() == version->build());
    // The parts are the text, in order, with their separators.
    const std::string_view pre = version->prerelease();
    const std::string_view build = version->build();
    FUZZ_CHECK(fmt::format("{}.{}.{}{}{}{}{}", version->core().major, version->core().minor,
                           version->core().patch, pre.empty() ? "" : "-", pre,
                           build.empty() ? "" : "+", build) == line);
    FUZZ_CHECK((*version <=> *version) == std::strong_ordering::equal);
    versions.push_back(std::move(*version));
  }
  for (const Version& a : versions) {
    for (const Version& b : versions) {
      const std::strong_ordering ab = a <=> b;
      FUZZ_CHECK((b <=> a) == reversed(ab));
      FUZZ_CHECK(std::is_eq(ab) == (without_build(a.text) == without_build(b.text)));
      FUZZ_CHECK((a == b) == std::is_eq(ab) && (a < b) == std::is_lt(ab));
      for (const Version& c : versions) {
        if (a <= b && b <= c) {
          FUZZ_CHECK(a <= c);
          FUZZ_CHECK(!(a < b || b < c) || a < c);
        }
      }
    }
  }
  return 0;
}

}  // namespace semver_fuzz
