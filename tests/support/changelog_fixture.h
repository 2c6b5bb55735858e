// The plugin changelog the cases lay in the plugin root.
#ifndef TESTS_SUPPORT_CHANGELOG_FIXTURE_H_
#define TESTS_SUPPORT_CHANGELOG_FIXTURE_H_

#include <filesystem>
#include <string_view>

#include "tests/fixtures/changelog_texts.h"

namespace support {

inline constexpr std::string_view kChangelogFixture = fixtures::kSixEntryChangelog;
inline constexpr std::string_view kChangelogWithoutNewEntry = fixtures::kOneEntryChangelog;

// Writes kChangelogFixture to <plugin_root>/CHANGELOG.md, replacing what was there. Throws
// std::system_error on a file-system error.
void write_changelog(const std::filesystem::path& plugin_root);

}  // namespace support

#endif  // TESTS_SUPPORT_CHANGELOG_FIXTURE_H_
