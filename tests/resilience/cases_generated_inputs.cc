// Hostile inputs generated over their alphabet rather than picked by hand: stored versions whose
// last character is a \u escape with every hex digit (either case) and each byte beside the hex
// ranges in every position, or a backslash before each printable byte; and the new version's
// changelog date with every digit and separator in every position. Each is held to an answer of
// its own: nlohmann's parse and a semantic-version grammar for the sentinel, a date pattern for
// the heading.
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "harness/harness.h"
#include "testkit/changelog_texts.h"
#include "testkit/json_text.h"
#include "testkit/pattern.h"
#include "testkit/spool_probe.h"
#include "testkit/text.h"
#include "tests/case_frame.h"
#include "tests/cases.h"
#include "tests/resilience/resilience_cases.h"
#include "tests/resilience/resilience_run.h"
#include "tests/scene.h"

namespace resilience {
namespace {

// The hex digits in both cases, and the byte on each side of each of their ranges.
constexpr std::string_view kHexAndNeighbours = "0123456789abcdefABCDEF/:`g@G";

struct Expected {
  bool notice;
  bool rewritten;  // the sentinel then holds the running version
};

// What an upgrade to 1.10.10 does with a stored sentinel, decided without tovin's reader: a JSON
// object whose "version" is a string and a release version below 1.10.10 gives one notice; one
// equal to it leaves everything alone; anything else is rewritten without a notice.
Expected expected_for_sentinel(const std::string& text) {
  static const testkit::Pattern kRelease(R"(^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)$)");
  const std::optional<std::string> version = testkit::read_json(text).string("version");
  if (!version) {
    return {false, true};
  }
  const std::optional<testkit::PatternMatch> parts = kRelease.match(*version);
  if (!parts || (*parts)[1].size() > 6 || (*parts)[2].size() > 6 || (*parts)[3].size() > 6) {
    return {false, true};
  }
  const std::array<long, 3> core = {std::stol((*parts)[1]), std::stol((*parts)[2]),
                                    std::stol((*parts)[3])};
  constexpr std::array<long, 3> kRunning = {1, 10, 10};
  return core == kRunning ? Expected{false, false} : Expected{core < kRunning, true};
}

void check_sentinel(const std::string& text, std::size_t& inputs) {
  ++inputs;
  const cases::CaseFrame frame{cases::Scene{.sentinel = cases::stored_raw(text)}};
  const std::string what = fmt::format("stored sentinel {:?}", text);
  idle_moment(frame, support::kSessionPayload, what);
  const Expected expected = expected_for_sentinel(text);
  const std::int64_t rows = testkit::version_change_count(frame.home(), cases::kSelfPerch);
  HARNESS_CHECK_MSG(rows == (expected.notice ? 1 : 0), "{}: {} version-change rows, expected {}",
                    what, rows, expected.notice ? 1 : 0);
  HARNESS_CHECK_MSG(sentinel_holds_running_version(frame.home()) == expected.rewritten,
                    "{}: the sentinel {} the running version", what,
                    expected.rewritten ? "does not hold" : "was changed to");
}

void check_date(const std::string& date, std::size_t& inputs) {
  // A heading's date is its first ten bytes after the dash; a title may follow them.
  static const testkit::Pattern kDate(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2})");
  ++inputs;
  std::string text(testkit::kSixEntryChangelog);
  const std::string heading = "## [1.10.10] - 2026-05-16";
  text.replace(text.find(heading), heading.size(), "## [1.10.10] - " + date);
  const cases::CaseFrame frame{cases::Scene{.changelog = cases::changelog_text(text),
                                            .sentinel = cases::stored_version("1.10.9")}};
  const std::string what = fmt::format("the new version's heading dated {:?}", date);
  idle_moment(frame, support::kSessionPayload, what);
  const std::string block =
      testkit::latest_version_change_body(frame.home(), cases::kSelfPerch).value_or("");
  const std::string shown = kDate.found_in(date) ? date.substr(0, 10) : "unknown";
  const std::string wanted = fmt::format("<new_date>{}</new_date>", shown);
  HARNESS_CHECK_MSG(testkit::contains(block, wanted), "{}: the block lacks {}: {}", what, wanted,
                    std::string_view(block).substr(0, 1000));
}

void report(std::string_view generator, std::size_t inputs,
            std::chrono::steady_clock::time_point started) {
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  fmt::print("{}: {} inputs in {} ms\n", generator, inputs, spent.count());
}

}  // namespace

HARNESS_CASE(generated_sentinels) {
  const auto started = std::chrono::steady_clock::now();
  std::size_t inputs = 0;
  // "\u0039" is the 9 of 1.10.9: each position of its hex digits in turn takes every candidate.
  for (std::size_t at = 0; at < 4; ++at) {
    for (const char c : kHexAndNeighbours) {
      std::string hex = "0039";
      hex[at] = c;
      check_sentinel(fmt::format(R"({{"version":"1.10.\u{}"}})", hex), inputs);
    }
  }
  for (char c = ' '; c <= '~'; ++c) {
    check_sentinel(fmt::format(R"({{"version":"1.10.\{}9"}})", c), inputs);
  }
  report("generated sentinels", inputs, started);
}

HARNESS_CASE(generated_changelog_dates) {
  const auto started = std::chrono::steady_clock::now();
  std::size_t inputs = 0;
  constexpr std::string_view kDate = "2026-05-16";
  constexpr std::string_view kCandidates = "0123456789-/ a";
  for (std::size_t at = 0; at < kDate.size(); ++at) {
    for (const char c : kCandidates) {
      std::string date(kDate);
      date[at] = c;
      check_date(date, inputs);
    }
  }
  for (std::string_view date : {"2026-05-1", "2026-05-167", "2026-05-16x", "026-05-16"}) {
    check_date(std::string(date), inputs);
  }
  report("generated changelog dates", inputs, started);
}

}  // namespace resilience
