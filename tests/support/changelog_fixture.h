// The plugin changelog the cases lay in the plugin root.
#ifndef TESTS_SUPPORT_CHANGELOG_FIXTURE_H_
#define TESTS_SUPPORT_CHANGELOG_FIXTURE_H_

#include <filesystem>
#include <string_view>

#include "harness/check.h"
#include "testkit/changelog_texts.h"

namespace support {

inline constexpr std::string_view kChangelogFixture = testkit::kSixEntryChangelog;
inline constexpr std::string_view kChangelogWithoutNewEntry = testkit::kOneEntryChangelog;

// Writes kChangelogFixture to <plugin_root>/CHANGELOG.md, replacing what was there. A file-system
// error fails the case at `where`.
void write_changelog(const std::filesystem::path& plugin_root,
                     harness::SourceLocation where = harness::SourceLocation::current());

}  // namespace support

#endif  // TESTS_SUPPORT_CHANGELOG_FIXTURE_H_
