/*
 * Turns a Scene value into files under one directory. lay_scene hands each part to its own helper,
 * which switches on the part's kind and calls the matching fixture writer, or writes nothing for
 * kNone. The caller's source location travels along to every writer.
 */
#include "tests/scene.h"

#include "testkit/files.h"
#include "tests/support/changelog_fixture.h"
#include "tests/support/perch_fixture.h"
#include "tests/support/sentinel.h"

namespace cases {
namespace {

void lay_perches(const Perches& perches, const std::filesystem::path& home,
                 harness::SourceLocation where) {
  switch (perches.kind) {
    case Perches::Kind::kNone:
      return;
    case Perches::Kind::kListener:
      support::make_perch(home, perches.name, where);
      return;
    case Perches::Kind::kLive:
      support::make_live_perch(home, perches.name, where);
      return;
  }
}

// kSixEntries ignores `changelog.text` and writes the shared fixture; only kText uses the given
// text.
void lay_changelog(const Changelog& changelog, const std::filesystem::path& plugin_root,
                   harness::SourceLocation where) {
  switch (changelog.kind) {
    case Changelog::Kind::kNone:
      return;
    case Changelog::Kind::kSixEntries:
      support::write_changelog(plugin_root, where);
      return;
    case Changelog::Kind::kText:
      testkit::write_file_for_case(plugin_root / "CHANGELOG.md", changelog.text, where);
      return;
  }
}

// kVersion passes a bare version for the writer to wrap, while kRaw passes bytes unchanged, which
// allows malformed sentinels.
void lay_sentinel(const StoredSentinel& sentinel, const std::filesystem::path& home,
                  harness::SourceLocation where) {
  switch (sentinel.kind) {
    case StoredSentinel::Kind::kNone:
      return;
    case StoredSentinel::Kind::kVersion:
      support::write_sentinel(home, sentinel.text, where);
      return;
    case StoredSentinel::Kind::kRaw:
      support::write_sentinel_raw(home, sentinel.text, where);
      return;
  }
}

}  // namespace

void lay_scene(const Scene& scene, const std::filesystem::path& home,
               harness::SourceLocation where) {
  lay_perches(scene.perches, home, where);
  // `home` also serves as the plugin root, so CHANGELOG.md lands directly in it.
  lay_changelog(scene.changelog, home, where);
  lay_sentinel(scene.sentinel, home, where);
}

}  // namespace cases
