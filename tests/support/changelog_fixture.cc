/*
 * Writes the shared changelog into a plugin root, and stops the build if either fixture text
 * changes length.
 */
#include "tests/support/changelog_fixture.h"

#include "testkit/files.h"

namespace support {

static_assert(kChangelogFixture.size() == 312);
static_assert(kChangelogWithoutNewEntry.size() == 59);

void write_changelog(const std::filesystem::path& plugin_root, harness::SourceLocation where) {
  testkit::write_file_for_case(plugin_root / "CHANGELOG.md", kChangelogFixture, where);
}

}  // namespace support
