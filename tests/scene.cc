#include "tests/scene.h"

#include "tests/support/changelog_fixture.h"
#include "tests/support/file_io.h"
#include "tests/support/perch_fixture.h"
#include "tests/support/sentinel.h"

namespace cases {
namespace {

void lay_perches(const Perches& perches, const std::filesystem::path& home) {
  switch (perches.kind) {
    case Perches::Kind::kNone:
      return;
    case Perches::Kind::kListener:
      support::make_perch(home, perches.name);
      return;
    case Perches::Kind::kLive:
      support::make_live_perch(home, perches.name);
      return;
  }
}

void lay_changelog(const Changelog& changelog, const std::filesystem::path& plugin_root) {
  switch (changelog.kind) {
    case Changelog::Kind::kNone:
      return;
    case Changelog::Kind::kSixEntries:
      support::write_changelog(plugin_root);
      return;
    case Changelog::Kind::kText:
      support::write_file(plugin_root / "CHANGELOG.md", changelog.text);
      return;
  }
}

void lay_sentinel(const StoredSentinel& sentinel, const std::filesystem::path& home) {
  switch (sentinel.kind) {
    case StoredSentinel::Kind::kNone:
      return;
    case StoredSentinel::Kind::kVersion:
      support::write_sentinel(home, sentinel.text);
      return;
    case StoredSentinel::Kind::kRaw:
      support::write_sentinel_raw(home, sentinel.text);
      return;
  }
}

}  // namespace

void lay_scene(const Scene& scene, const std::filesystem::path& home) {
  lay_perches(scene.perches, home);
  lay_changelog(scene.changelog, home);
  lay_sentinel(scene.sentinel, home);
}

}  // namespace cases
