// The plugin changelog the cases lay in the plugin root.
#ifndef TESTS_SUPPORT_CHANGELOG_FIXTURE_H_
#define TESTS_SUPPORT_CHANGELOG_FIXTURE_H_

#include <filesystem>
#include <string_view>

namespace support {

// Six entries, newest first, 1.10.10 down to 1.10.5: one step from 1.10.9, five from 1.10.5.
inline constexpr std::string_view kChangelogFixture =
    "# Changelog\n"
    "\n"
    "## [1.10.10] - 2026-05-16\n"
    "\n"
    "- Multi-step test entry for 1.10.10.\n"
    "\n"
    "## [1.10.9] - 2026-05-15\n"
    "\n"
    "- Entry for 1.10.9.\n"
    "\n"
    "## [1.10.8] - 2026-05-14\n"
    "\n"
    "- Entry for 1.10.8.\n"
    "\n"
    "## [1.10.7] - 2026-05-13\n"
    "\n"
    "- Entry for 1.10.7.\n"
    "\n"
    "## [1.10.6] - 2026-05-12\n"
    "\n"
    "- Entry for 1.10.6.\n"
    "\n"
    "## [1.10.5] - 2026-05-11\n"
    "\n"
    "- Entry for 1.10.5.\n";

// A changelog with only the 1.10.9 entry, none for the running 1.10.10.
inline constexpr std::string_view kChangelogWithoutNewEntry =
    "# Changelog\n\n## [1.10.9] - 2026-05-15\n\n- Entry for 1.10.9.\n";

// Writes kChangelogFixture to <plugin_root>/CHANGELOG.md, replacing what was there. Throws
// std::system_error on a file-system error.
void write_changelog(const std::filesystem::path& plugin_root);

}  // namespace support

#endif  // TESTS_SUPPORT_CHANGELOG_FIXTURE_H_
