// Semantic versions (semver 2.0.0): strict parsing and precedence.
#ifndef TOVIN_SEMVER_H_
#define TOVIN_SEMVER_H_

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovin::semver {

// A version's MAJOR.MINOR.PATCH, each a run of digits of any length.
struct Core {
  std::string_view major;
  std::string_view minor;
  std::string_view patch;
};

// Numeric precedence of two cores. Leading zeros, which no version has, count for nothing.
std::strong_ordering compare(const Core& a, const Core& b);

// The MAJOR.MINOR.PATCH that `text` starts with, ending the text or followed by '-' or '+';
// none otherwise. It only finds the numbers: a text with a core may still be no version.
std::optional<Core> leading_core(std::string_view text);

// A version that `parse` accepted. Only its text is kept, and its parts are found in the text when
// asked for, so a version of any length costs its text and no more, and comparing two allocates
// nothing.
struct Version {
  std::string text;  // the version exactly as parsed

  Core core() const;
  std::string_view prerelease() const;  // the dot-separated identifiers after '-', or empty
  std::string_view build() const;       // the text after '+', or empty; no effect on precedence

  // Precedence order: build metadata is ignored, so 1.0.0+a and 1.0.0+b compare equal.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }
};

// Accepts exactly MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD] as semver 2.0.0 defines it: no leading
// zeros in numeric parts or numeric pre-release identifiers, no "v" prefix, no white space. No
// length decides it: numbers of any size and texts of any length are versions when the grammar
// says so.
std::optional<Version> parse(std::string_view text);

// The longest version text that tovin keeps from a file others may write (the sentinel, the
// notice intent, a changelog heading), so that such a file cannot make it hold more. The running
// version and `version-remind`'s argument arrive through an environment variable or an argument,
// which Linux caps at 128 KiB each, so every version tovin records is read back whole.
inline constexpr std::size_t kLongestKept = std::size_t{1} << 20;

}  // namespace tovin::semver

#endif  // TOVIN_SEMVER_H_
