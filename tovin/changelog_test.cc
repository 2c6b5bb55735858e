#include "tovin/changelog.h"

#include <string>

#include "harness/harness.h"
#include "tovin/test_registry.h"
#include "tovin/test_support.h"

namespace tovin::changelog {
namespace {

semver::Version v(std::string_view text) {
  return harness::value_of(semver::parse(text));
}

void counts_steps_between_versions() {
  struct Case {
    std::string_view changelog;
    std::string_view old_version;
    std::string_view new_version;
    std::uint64_t steps;
  };
  const Case kCases[] = {
      {testing::kSixEntryChangelog, "1.10.9", "1.10.10", 1},
      {testing::kSixEntryChangelog, "1.10.5", "1.10.10", 5},
      {testing::kSixEntryChangelog, "1.10.5", "1.10.8", 3},
      {testing::kSixEntryChangelog, "1.0.0", "1.10.10", 6},
      // The new version has no entry: still one step, never zero.
      {testing::kOneEntryChangelog, "1.10.9", "1.10.10", 1},
      {"", "1.10.9", "1.10.10", 1},
      // A version listed twice is one step.
      {"## [1.1.0]\n## [1.1.0] - 2026-01-02\n## [1.2.0]\n", "1.0.0", "1.2.0", 2},
      // Pre-releases between old and new count like releases.
      {"## [2.0.0]\n## [2.0.0-rc.1]\n## [1.9.0]\n", "1.9.0", "2.0.0", 2},
  };
  for (const Case& c : kCases) {
    const std::vector<Entry> entries = parse(c.changelog);
    HARNESS_CHECK_EQ(step_count(entries, v(c.old_version), v(c.new_version)), c.steps,
                     "{} -> {} in {:?}", c.old_version, c.new_version, c.changelog);
  }
}

void tolerates_crlf_bom_unreleased_and_stray_lines() {
  const std::string text =
      "\xEF\xBB\xBF# Changelog\r\n\r\n"
      "## [Unreleased]\r\n- not yet\r\n\r\n"
      "## [1.10.10] - 2026-05-16\r\n- entry\r\n"
      "### BTS\r\n- ## [9.9.9] - 2030-01-01 is a list item, not a heading\r\n"
      "##[1.10.8] - 2026-05-14\r\n"  // no space after the hashes: not a heading
      "## [not.a.version] - 2026-05-13\r\n"
      "## 1.10.9 - 2026-05-15   \r\n"
      "## [1.10.7]\r\n"
      "## [1.10.6] - 2026-13\r\n";
  const std::vector<Entry> entries = parse(text);
  HARNESS_CHECK_EQ(entries.size(), 4u, "entries in {:?}", text);
  HARNESS_CHECK_EQ(entries[0].version.text, std::string("1.10.10"), "first entry");
  HARNESS_CHECK_EQ(date_of(entries, v("1.10.10")), std::string("2026-05-16"), "date after CRLF");
  HARNESS_CHECK_EQ(date_of(entries, v("1.10.9")), std::string("2026-05-15"), "unbracketed");
  HARNESS_CHECK_EQ(date_of(entries, v("1.10.7")), std::string("unknown"), "heading without date");
  HARNESS_CHECK_EQ(date_of(entries, v("1.10.6")), std::string("unknown"), "malformed date");
  HARNESS_CHECK_EQ(step_count(entries, v("1.10.5"), v("1.10.10")), 4u, "steps");
}

void dates_come_from_headings() {
  const std::vector<Entry> entries = parse(testing::kSixEntryChangelog);
  HARNESS_CHECK_EQ(entries.size(), 6u, "six entries");
  HARNESS_CHECK_EQ(date_of(entries, v("1.10.9")), std::string("2026-05-15"), "old date");
  HARNESS_CHECK_EQ(date_of(entries, v("1.10.5")), std::string("2026-05-11"), "oldest date");
  HARNESS_CHECK_EQ(date_of(entries, v("1.11.0")), std::string("unknown"), "no entry");
}

void loads_files_and_treats_a_missing_one_as_empty() {
  testing::TempDir dir;
  HARNESS_CHECK(load(dir.path() / "CHANGELOG.md").empty());
  HARNESS_CHECK(load(dir.path()).empty());  // a directory is no changelog
  testing::write_file(dir.path() / "CHANGELOG.md", testing::kSixEntryChangelog);
  HARNESS_CHECK_EQ(load(dir.path() / "CHANGELOG.md").size(), 6u, "entries loaded");
}

}  // namespace
}  // namespace tovin::changelog

namespace tovin::testing {

std::span<const harness::TestCase> changelog_cases() {
  static constexpr harness::TestCase kCases[] = {
      harness::make_case("changelog::tests::counts_steps_between_versions",
                         &changelog::counts_steps_between_versions),
      harness::make_case("changelog::tests::tolerates_crlf_bom_unreleased_and_stray_lines",
                         &changelog::tolerates_crlf_bom_unreleased_and_stray_lines),
      harness::make_case("changelog::tests::dates_come_from_headings",
                         &changelog::dates_come_from_headings),
      harness::make_case("changelog::tests::loads_files_and_treats_a_missing_one_as_empty",
                         &changelog::loads_files_and_treats_a_missing_one_as_empty),
  };
  return kCases;
}

}  // namespace tovin::testing
