#include "tovin/changelog.h"

#include <fmt/core.h>

#include <string>
#include <utility>

#include "harness/harness.h"
#include "testkit/changelog_texts.h"
#include "testkit/files.h"
#include "tovin/test_registry.h"
#include "tovin/test_support.h"

namespace tovin::changelog {
namespace {

semver::Version v(std::string_view text) {
  return harness::value_of(semver::parse(text));
}

HARNESS_CASE_SCOPE(changelog::tests);

HARNESS_CASE(counts_steps_between_versions) {
  struct Case {
    std::string_view changelog;
    std::string_view old_version;
    std::string_view new_version;
    std::uint64_t steps;
  };
  const Case kCases[] = {
      {testkit::kSixEntryChangelog, "1.10.9", "1.10.10", 1},
      {testkit::kSixEntryChangelog, "1.10.5", "1.10.10", 5},
      {testkit::kSixEntryChangelog, "1.10.5", "1.10.8", 3},
      {testkit::kSixEntryChangelog, "1.0.0", "1.10.10", 6},
      // The new version has no entry: still one step, never zero.
      {testkit::kOneEntryChangelog, "1.10.9", "1.10.10", 1},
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

HARNESS_CASE(tolerates_crlf_bom_unreleased_and_stray_lines) {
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

HARNESS_CASE(dates_come_from_headings) {
  const std::vector<Entry> entries = parse(testkit::kSixEntryChangelog);
  HARNESS_CHECK_EQ(entries.size(), 6u, "six entries");
  HARNESS_CHECK_EQ(date_of(entries, v("1.10.9")), std::string("2026-05-15"), "old date");
  HARNESS_CHECK_EQ(date_of(entries, v("1.10.5")), std::string("2026-05-11"), "oldest date");
  HARNESS_CHECK_EQ(date_of(entries, v("1.11.0")), std::string("unknown"), "no entry");
}

HARNESS_CASE(loads_files_and_treats_a_missing_one_as_empty) {
  testing::TempDir dir;
  HARNESS_CHECK(load(dir.path() / "CHANGELOG.md").empty());
  HARNESS_CHECK(load(dir.path()).empty());  // a directory is no changelog
  testkit::write_file_for_case(dir.path() / "CHANGELOG.md", testkit::kSixEntryChangelog);
  HARNESS_CHECK_EQ(load(dir.path() / "CHANGELOG.md").size(), 6u, "entries loaded");
}

std::string shown(const Summary& s) {
  return fmt::format("steps {}, old date {}, new date {}", s.step_count, s.old_date, s.new_date);
}

// The streamed summary must give the block exactly what the whole-file parse gave it, for every
// upgrade over every kind of changelog; the streamed file is fed in reads of every size.
HARNESS_CASE(a_streamed_summary_matches_the_whole_file_parse) {
  const std::string kTexts[] = {
      std::string(testkit::kSixEntryChangelog),
      std::string(testkit::kOneEntryChangelog),
      "",
      "\xEF\xBB\xBF## [1.10.10] - 2026-05-16\r\n\r\n## 1.10.9 - 2026-05-15\r\n",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one changelog over two lines
      "## [Unreleased]\n## [1.10.10]\n## [1.10.10] - 2026-05-16\n## [1.10.10+b] - 2026-01-01\n"
      "## [1.10.9] - 2026-05-15\n## [1.10.9] - 1999-01-01\n## [1.10.8]",
      "## [1.10.8] - 2026-05-14\n## [1.10.10] - 2026-05-16\n## [1.10.10-rc.1] - 2026-05-10\n"
      "## [1.10.9] - 2026-05-15\n## [1.10.10-rc.1] - 2026-05-11\n   ## [1.10.7]\t-\t2026-05-13",
      "# Changelog\n## [1.10.7-" + std::string(200, 'x') +
          "]\n## [1.10.8] - 2026-05-14\n- ## [1.10.9]\n",
  };
  constexpr std::pair<std::string_view, std::string_view> kUpgrades[] = {
      {"1.10.9", "1.10.10"}, {"1.10.5", "1.10.10"},  {"1.10.10-rc.1", "1.10.10"},
      {"1.0.0", "1.10.9"},   {"1.10.10", "1.10.10"}, {"1.10.10+a", "1.10.11"},
  };
  const testing::TempDir dir;
  const std::filesystem::path path = dir.path() / "CHANGELOG.md";
  for (const std::string& text : kTexts) {
    testkit::write_file_for_case(path, text);
    const std::vector<Entry> entries = parse(text);
    for (const auto& [from_text, to_text] : kUpgrades) {
      const semver::Version from = v(from_text);
      const semver::Version to = v(to_text);
      const Summary expected{step_count(entries, from, to), date_of(entries, from),
                             date_of(entries, to)};
      HARNESS_CHECK_EQ(shown(summarize(entries, from, to)), shown(expected),
                       "summary of entries, {} -> {} over {:?}", from_text, to_text, text);
      HARNESS_CHECK_EQ(shown(summarize_file(path, from, to)), shown(expected),
                       "streamed summary, {} -> {} over {:?}", from_text, to_text, text);
    }
  }
}

// Past the limit a changelog is not read at all, as before; below it, memory does not follow the
// count of entries or the length of a line: the distinct steps stop being counted at
// kMaxCountedSteps, and a line longer than any heading is no heading.
HARNESS_CASE(counts_at_most_the_step_limit_and_ignores_an_oversized_file) {
  const testing::TempDir dir;
  const std::filesystem::path path = dir.path() / "CHANGELOG.md";
  std::string text;
  for (std::size_t i = 0; i < Summarizer::kMaxCountedSteps + 10; ++i) {
    text += fmt::format("## [2.0.0-{}]\n", i);
  }
  text += "## [2.0.0] - 2026-05-16\n";
  testkit::write_file_for_case(path, text);
  const Summary capped = summarize_file(path, v("1.0.0"), v("2.0.0"));
  HARNESS_CHECK_EQ(capped.step_count, std::uint64_t{Summarizer::kMaxCountedSteps}, "capped steps");
  HARNESS_CHECK_EQ(capped.new_date, std::string("2026-05-16"), "date after the cap");

  testkit::write_file_for_case(path, "## [1.10.7-" + std::string(kMaxHeadingBytes, 'x') +
                                         "]\n## [1.10.8] - 2026-05-14\n" +
                                         std::string(1 << 20, '#'));
  HARNESS_CHECK_EQ(shown(summarize_file(path, v("1.10.5"), v("1.10.8"))),
                   shown(Summary{1, "unknown", "2026-05-14"}), "an over-long heading");

  testkit::write_file_for_case(
      path, "## [2.0.0] - 2026-05-16\n" + std::string(std::size_t{16} * 1024 * 1024, '\n'));
  HARNESS_CHECK_EQ(shown(summarize_file(path, v("1.0.0"), v("2.0.0"))), shown(Summary{}),
                   "a changelog past 16 MiB");
}

}  // namespace
}  // namespace tovin::changelog

namespace tovin::testing {

std::span<const harness::TestCase> changelog_cases() {
  static constexpr harness::TestCase kCases[] = {
      changelog::counts_steps_between_versions_case,
      changelog::tolerates_crlf_bom_unreleased_and_stray_lines_case,
      changelog::dates_come_from_headings_case,
      changelog::a_streamed_summary_matches_the_whole_file_parse_case,
      changelog::counts_at_most_the_step_limit_and_ignores_an_oversized_file_case,
      changelog::loads_files_and_treats_a_missing_one_as_empty_case,
  };
  return kCases;
}

}  // namespace tovin::testing
