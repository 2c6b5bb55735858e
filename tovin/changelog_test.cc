#include "tovin/changelog.h"

#include <fmt/core.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "harness/harness.h"
#include "testkit/changelog_texts.h"
#include "testkit/files.h"
#include "testkit/pattern.h"
#include "tovin/reference/changelog_text.h"
#include "tovin/test_registry.h"
#include "tovin/test_support.h"
#include "tovin/test_table_sample.h"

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
  // The old version is excluded and the new one included: 1.10.5 to 1.10.10 counts 1.10.6 through
  // 1.10.10, which is 5. From 1.0.0, which is not listed, all six entries lie above the start and
  // count.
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
  // Four headings survive: 1.10.10, 1.10.9, 1.10.7 and 1.10.6. "Unreleased" and "not.a.version"
  // fail as versions, "###" has a third hash where a blank must come, and the list item starts
  // with '-'.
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
  // 1.10.8 is missing because its heading was rejected, hence 4 and not 5. The malformed date of
  // 1.10.6 costs only the date; the entry still counts as a step.
  HARNESS_CHECK_EQ(step_count(entries, v("1.10.5"), v("1.10.10")), 4u, "steps");
}

HARNESS_CASE(dates_come_from_headings) {
  const std::vector<Entry> entries = parse(testkit::kSixEntryChangelog);
  HARNESS_CHECK_EQ(entries.size(), 6u, "six entries");
  HARNESS_CHECK_EQ(date_of(entries, v("1.10.9")), std::string("2026-05-15"), "old date");
  HARNESS_CHECK_EQ(date_of(entries, v("1.10.5")), std::string("2026-05-11"), "oldest date");
  // An unlisted version has no date to give, even though the changelog itself was read.
  HARNESS_CHECK_EQ(date_of(entries, v("1.11.0")), std::string("unknown"), "no entry");
}

HARNESS_CASE(loads_files_and_treats_a_missing_one_as_empty) {
  testing::TempDir dir;
  HARNESS_CHECK(load(dir.path() / "CHANGELOG.md").empty());
  HARNESS_CHECK(load(dir.path()).empty());  // a directory is no changelog
  testkit::write_file_for_case(dir.path() / "CHANGELOG.md", testkit::kSixEntryChangelog);
  HARNESS_CHECK_EQ(load(dir.path() / "CHANGELOG.md").size(), 6u, "entries loaded");
}

// Puts three fields into one string, so a single check compares them together and a failure prints
// them all. The cap flag is not included; a case that depends on it must check it separately.
std::string shown(const Summary& s) {
  return fmt::format("steps {}, old date {}, new date {}", s.step_count, s.old_date, s.new_date);
}

// The streamed summary must give the block exactly what the whole-file parse gave it, for every
// upgrade over every kind of changelog; the streamed file is fed in reads of every size.
HARNESS_CASE(a_streamed_summary_matches_the_whole_file_parse) {
  // Each text strains a different part of the line reader: an undated heading before a dated one
  // of the same version, repeated versions with differing dates, a last line without a newline,
  // overlong versions, and blanks or line ends in awkward places. In the fifth text 1.10.9 keeps
  // 2026-05-15, its first date, and not 1999-01-01.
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
      // Carriage returns and blanks where a heading's parts meet, a broken byte-order mark.
      "## 1.10.9\r\r\n## 1.10.10\r - 2026-05-16\n \r\t## [1.10.8]\r-\r2026-05-14\n",
      "## 1.10.9\r\t\r\n##\t1.10.10 \t- 2026-05-16 and a long title\n## [1.10.7]x - 2026-05-13\n",
      "\xEF\xBB## [1.10.9] - 2026-05-15\n## [1.10.10] -\n## [1.10.8] - 2026-05-1\n",
      "## [1.10.9]" + std::string(300, ' ') + "- 2026-05-15" + std::string(300, 'x') +
          "\n## [1.10.10] - 2026 -05-16\n##  [1.10.10-" + std::string(256, 'a') + "]\n",
  };
  // Equal versions and the downgrade from 1.10.9 to 1.10.5 leave no version in the range, so the
  // count falls back to 1. The pre-release and build-metadata starts test how the lower bound is
  // compared.
  constexpr std::pair<std::string_view, std::string_view> kUpgrades[] = {
      {"1.10.9", "1.10.10"}, {"1.10.5", "1.10.10"},  {"1.10.10-rc.1", "1.10.10"},
      {"1.0.0", "1.10.9"},   {"1.10.10", "1.10.10"}, {"1.10.10+a", "1.10.11"},
      {"1.10.9", "1.10.5"},
  };
  const testing::TempDir dir;
  const std::filesystem::path path = dir.path() / "CHANGELOG.md";
  for (const std::string& text : kTexts) {
    testkit::write_file_for_case(path, text);
    const std::vector<Entry> entries = parse(text);
    for (const auto& [from_text, to_text] : kUpgrades) {
      const semver::Version from = v(from_text);
      const semver::Version to = v(to_text);
      // The cap flag keeps its default of false, since these texts list far fewer steps than the
      // cap.
      const Summary expected{step_count(entries, from, to), date_of(entries, from),
                             date_of(entries, to)};
      HARNESS_CHECK_EQ(shown(summarize(entries, from, to)), shown(expected),
                       "summary of entries, {} -> {} over {:?}", from_text, to_text, text);
      HARNESS_CHECK_EQ(shown(summarize_file(path, from, to)), shown(expected),
                       "streamed summary, {} -> {} over {:?}", from_text, to_text, text);
      // Both ends are included, so the first or the last piece is empty once. The cuts between
      // fall inside every part of a heading; a cut at 1 splits a leading byte-order mark.
      for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        // substr on a view gives views into `text`. On the string itself it would give temporary
        // strings, and the pieces would dangle.
        const std::string_view whole = text;
        const std::string_view pieces[] = {whole.substr(0, cut), whole.substr(cut)};
        HARNESS_CHECK_EQ(shown(summarize_pieces(pieces, from, to)), shown(expected),
                         "summary cut at {}, {} -> {} over {:?}", cut, from_text, to_text, text);
      }
    }
  }
}

// A heading as read by a grammar written apart from the reader: regular expressions for the
// line, for a semantic version and for a date. Empty when the line is no release heading.
struct OracleHeading {
  std::string version;
  std::string date;  // empty when the heading has no date
};

std::optional<OracleHeading> oracle_heading(const std::string& line) {
  static const testkit::Pattern kTrimmed(R"(^[ \t\r]*([\s\S]*?)[ \t\r]*$)");
  static const testkit::Pattern kLine(R"(^##[ \t][ \t\r]*(?:\[([^\]]*)\]|([^ \t]*))([\s\S]*)$)");
  static const testkit::Pattern kVersion(
      R"(^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*))"
      R"((-(0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*)(\.(0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*))*)?)"
      R"((\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$)");
  static const testkit::Pattern kDated(R"(^[ \t\r]*-[ \t\r]*([0-9]{4}-[0-9]{2}-[0-9]{2})[\s\S]*$)");
  const std::optional<testkit::PatternMatch> trimmed = kTrimmed.match(line);
  const std::string bare = trimmed ? (*trimmed)[1] : std::string();
  const std::optional<testkit::PatternMatch> parts = kLine.match(bare);
  if (!parts) {
    return std::nullopt;
  }
  std::string version = parts->matched(1) ? (*parts)[1] : (*parts)[2];
  if (!kVersion.matches(version)) {
    return std::nullopt;
  }
  const std::optional<testkit::PatternMatch> dated = kDated.match((*parts)[3]);
  return OracleHeading{version, dated ? (*dated)[1] : std::string()};
}

// One generated line, after a fixed "## [0.0.1]", must read as the oracle says: the whole-text
// parse and the stream (whole, and a byte at a time) alike. Asked for 0.0.0 -> the line's version,
// a heading the oracle takes is a second step and gives its date; any other line changes nothing.
void check_generated_heading(const std::string& line) {
  const std::string text = "## [0.0.1]\n" + line + "\n";
  const std::optional<OracleHeading> heading = oracle_heading(line);
  const std::vector<Entry> entries = parse(text);
  HARNESS_CHECK_EQ(entries.size(), heading ? 2u : 1u, "headings in {:?}", line);
  const semver::Version from = v("0.0.0");
  const semver::Version to = v(heading ? heading->version : "1.23.45");
  if (heading) {
    HARNESS_CHECK_EQ(entries[1].version.text, heading->version, "version of {:?}", line);
  }
  const Summary expected{heading ? 2u : 1u, "unknown",
                         heading && !heading->date.empty() ? heading->date : "unknown"};
  const std::string_view whole[] = {text};
  HARNESS_CHECK_EQ(shown(summarize_pieces(whole, from, to)), shown(expected), "stream of {:?}",
                   line);
  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes.push_back(std::string_view(text).substr(i, 1));
  }
  HARNESS_CHECK_EQ(shown(summarize_pieces(bytes, from, to)), shown(expected), "bytes of {:?}",
                   line);
}

// Every byte but a line end in every position of a heading's version and date, and after each;
// dates one short of and one past their ten bytes. Held to oracle_heading above.
HARNESS_CASE(generated_headings_read_as_an_independent_grammar_says) {
  const auto started = std::chrono::steady_clock::now();
  constexpr std::string_view kVersions[] = {"1.23.45", "10.2.300-rc.1", "4.5.6-alpha.07+b.08"};
  constexpr std::string_view kDate = "2026-05-16";
  const auto forms = [](std::string_view version, std::string_view date) {
    return std::array<std::string, 2>{fmt::format("## [{}] - {}", version, date),
                                      fmt::format("## {} - {}", version, date)};
  };
  testing::TableSample sample;
  std::size_t inputs = 0;
  const auto check = [&](const std::string& line) {
    if (sample.takes()) {
      check_generated_heading(line);
      ++inputs;
    }
  };
  const auto each_byte_at = [&](std::string_view base, auto&& make) {
    for (std::size_t at = 0; at <= base.size(); ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        if (byte == '\n') {
          continue;
        }
        std::string changed(base);
        if (at == base.size()) {
          changed += static_cast<char>(byte);
        } else {
          changed[at] = static_cast<char>(byte);
        }
        for (const std::string& line : make(changed)) {
          check(line);
        }
      }
    }
  };
  for (std::string_view version : kVersions) {
    each_byte_at(version, [&](const std::string& changed) { return forms(changed, kDate); });
  }
  each_byte_at(kDate, [&](const std::string& changed) { return forms("1.23.45", changed); });
  for (std::string_view date : {"2026-05-1", "2026-05-167", "026-05-16", ""}) {
    for (const std::string& line : forms("1.23.45", date)) {
      check(line);
    }
  }
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  fmt::print("generated headings: {} inputs{} in {} ms\n", inputs, sample.share(), spent.count());
}

// No size decides the summary: a changelog of any size, with lines of any length, gives the
// upgrade's steps and dates. Memory does not follow the count of entries: the distinct steps
// stop being counted at kMaxCountedSteps, and the summary says so.
HARNESS_CASE(reads_a_changelog_of_any_size_and_caps_only_the_step_count) {
  const testing::TempDir dir;
  const std::filesystem::path path = dir.path() / "CHANGELOG.md";
  std::string text;
  // Makes 1034 distinct pre-releases, 2.0.0-0 to 2.0.0-1033, all between 1.0.0 and 2.0.0 and ten
  // more than the cap.
  for (std::size_t i = 0; i < Summarizer::kMaxCountedSteps + 10; ++i) {
    text += fmt::format("## [2.0.0-{}]\n", i);
  }
  // Placed last so that it is read after the cap is reached: its step is dropped, but its date
  // must still be found.
  text += "## [2.0.0] - 2026-05-16\n";
  testkit::write_file_for_case(path, text);
  std::vector<std::string> said;
  // Copies each line, so `said` does not depend on how long the reporter's text lives.
  const DiagnosticSink diag = [&said](std::string_view line) { said.emplace_back(line); };
  const Summary capped = summarize_file(path, v("1.0.0"), v("2.0.0"), diag);
  HARNESS_CHECK_EQ(capped.step_count, std::uint64_t{Summarizer::kMaxCountedSteps}, "capped steps");
  HARNESS_CHECK(capped.step_count_capped);
  HARNESS_CHECK_EQ(capped.new_date, std::string("2026-05-16"), "date after the cap");
  // Eleven of the 1035 steps were dropped, yet there is one line: the report is made once, after
  // the whole file is read.
  HARNESS_CHECK_EQ(said.size(), 1u, "the cap is reported");

  // 17 MiB of text between the headings, and a heading with a long title.
  std::string large(testkit::kSixEntryChangelog);
  // The size_t type is set before the shift, which gives 17,825,792 newlines, each an empty line
  // for the reader.
  large.insert(large.find("## [1.10.7]"), std::string(std::size_t{17} << 20, '\n'));
  // Lengthens the 1.10.8 heading's own line by 1001 characters; it must still count as a step.
  large.insert(large.find('\n', large.find("## [1.10.8]")), " " + std::string(1000, 't'));
  testkit::write_file_for_case(path, large);
  // Starts the count of reports afresh; the remaining checks share it.
  said.clear();
  HARNESS_CHECK_EQ(shown(summarize_file(path, v("1.10.5"), v("1.10.10"), diag)),
                   shown(Summary{5, "2026-05-11", "2026-05-16"}), "a changelog past 16 MiB");
  HARNESS_CHECK_EQ(said.size(), 0u, "nothing to report");

  // A changelog it cannot read is named; a missing one is not.
  HARNESS_CHECK_EQ(shown(summarize_file(dir.path(), v("1.10.5"), v("1.10.10"), diag)),
                   shown(Summary{}), "a directory");
  HARNESS_CHECK_EQ(said.size(), 1u, "a directory is reported");
  HARNESS_CHECK_EQ(shown(summarize_file(dir.path() / "none", v("1.10.5"), v("1.10.10"), diag)),
                   shown(Summary{}), "no file");
  // Still the one line from the directory check, so the missing file added nothing.
  HARNESS_CHECK_EQ(said.size(), 1u, "a missing changelog is not reported");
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
      changelog::generated_headings_read_as_an_independent_grammar_says_case,
      changelog::reads_a_changelog_of_any_size_and_caps_only_the_step_count_case,
      changelog::loads_files_and_treats_a_missing_one_as_empty_case,
  };
  return kCases;
}

}  // namespace tovin::testing
