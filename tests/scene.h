// A case's set-up as one value: one field for each column of the case set-up table (the running
// version handed to EnvGuard, the perches, the changelog, the sentinel before the run). Cases
// build it in one expression and name only what differs from the common set-up.
#ifndef TESTS_SCENE_H_
#define TESTS_SCENE_H_

#include <filesystem>
#include <optional>
#include <string_view>

#include "harness/check.h"
#include "tests/cases.h"

namespace cases {

struct Perches {
  enum class Kind { kNone, kListener, kLive };
  Kind kind = Kind::kNone;
  std::string_view name;
};

struct Changelog {
  enum class Kind { kNone, kSixEntries, kText };
  Kind kind = Kind::kNone;
  std::string_view text;  // kText only
};

struct StoredSentinel {
  enum class Kind { kNone, kVersion, kRaw };
  Kind kind = Kind::kNone;
  std::string_view text;  // the version, or the raw bytes
};

inline constexpr Perches no_perches() {
  return {};
}
// `make_perch`: one listener perch for the session "test-session".
inline constexpr Perches perch(std::string_view name) {
  return {Perches::Kind::kListener, name};
}
// `make_live_perch`: the live perch `name` and its "-psyche" companion.
inline constexpr Perches live_perch(std::string_view name) {
  return {Perches::Kind::kLive, name};
}

inline constexpr Changelog no_changelog() {
  return {};
}
inline constexpr Changelog six_entry_changelog() {
  return {Changelog::Kind::kSixEntries, {}};
}
inline constexpr Changelog changelog_text(std::string_view text) {
  return {Changelog::Kind::kText, text};
}

inline constexpr StoredSentinel no_sentinel() {
  return {};
}
// `write_sentinel`: {"version":"<version>"}.
inline constexpr StoredSentinel stored_version(std::string_view version) {
  return {StoredSentinel::Kind::kVersion, version};
}
// `write_sentinel_raw`: the bytes as given.
inline constexpr StoredSentinel stored_raw(std::string_view text) {
  return {StoredSentinel::Kind::kRaw, text};
}

// The defaults are the set-up most cases share: the running version 1.10.10, the self perch, the
// six-entry changelog, no sentinel.
struct Scene {
  std::optional<std::string_view> running_version = kRunningVersion;
  Perches perches = perch(kSelfPerch);
  Changelog changelog = six_entry_changelog();
  StoredSentinel sentinel = no_sentinel();
};

// Lays the scene's perches, changelog and sentinel in `home` (home and plugin root at once), in
// that order. A file-system error fails the case at `where`, as the fixture writers do.
void lay_scene(const Scene& scene, const std::filesystem::path& home,
               harness::SourceLocation where);

}  // namespace cases

#endif  // TESTS_SCENE_H_
