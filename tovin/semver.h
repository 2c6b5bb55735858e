// Semantic versions (semver 2.0.0): strict parsing and precedence.
#ifndef TOVIN_SEMVER_H_
#define TOVIN_SEMVER_H_

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovin::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers after '-'
  std::string build;                    // text after '+', without the '+'; no effect on precedence
  std::string text;                     // the version exactly as parsed

  // Precedence order: build metadata is ignored, so 1.0.0+a and 1.0.0+b compare equal.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }
};

// The longest text taken for a version. Semantic versions set no bound, but no release is named
// with hundreds of characters; a longer text is refused as any other non-version, so a reader never
// has to keep one.
inline constexpr std::size_t kMaxLength = 256;

// Accepts exactly MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD] as semver 2.0.0 defines it: no leading
// zeros in numeric parts or numeric pre-release identifiers, no "v" prefix, no white space, and no
// more than kMaxLength bytes.
std::optional<Version> parse(std::string_view text);

}  // namespace tovin::semver

#endif  // TOVIN_SEMVER_H_
