/*
 * Turns a test program's console text back into data with plain string searches. parse_report
 * first tries each line as a running line, a verdict and a summary, then uses the names with a
 * FAILED verdict to find their captured sections between the two "failures:" lines.
 * failure_message works on one such section and cuts out the failed check's message. Line ends
 * matter throughout, since a message may itself end in one: each step removes exactly the one that
 * the report added.
 */
#include "tests/faults/harness_report.h"

#include <algorithm>
#include <string>
#include <utility>

#include "harness/failure_report.h"
#include "testkit/text.h"

namespace faults {
namespace {

// "N label" with the given label, e.g. "3 passed".
std::optional<long> count_of(std::string_view part, std::string_view label) {
  // Splits at the first space only, so a label may contain spaces: "15 filtered out" gives 15 and
  // "filtered out".
  const std::size_t space = part.find(' ');
  if (space == std::string_view::npos || part.substr(space + 1) != label) {
    return std::nullopt;
  }
  return testkit::whole_number<long>(part.substr(0, space));
}

// "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 15 filtered out; finished in 0.01s"
std::optional<Summary> parse_summary(std::string_view line) {
  constexpr std::string_view kPrefix = "test result: ";
  if (!line.starts_with(kPrefix)) {
    return std::nullopt;
  }
  line.remove_prefix(kPrefix.size());
  Summary summary;
  if (line.starts_with("ok. ")) {
    summary.ok = true;
    // The verdict word goes together with its full stop and space, so the remaining text starts at
    // the first count.
    line.remove_prefix(4);
  } else if (line.starts_with("FAILED. ")) {
    line.remove_prefix(8);
  } else {
    return std::nullopt;
  }
  std::vector<std::string_view> parts;
  while (!line.empty()) {
    const std::size_t end = line.find("; ");
    parts.push_back(line.substr(0, end));
    line = end == std::string_view::npos ? std::string_view() : line.substr(end + 2);
  }
  // All six parts must be there in this order, though the time in the last one is not kept. One
  // unreadable count rejects the whole line, so a returned Summary has no count left at its
  // default of -1.
  if (parts.size() != 6 || !parts[5].starts_with("finished in ")) {
    return std::nullopt;
  }
  const std::optional<long> passed = count_of(parts[0], "passed");
  const std::optional<long> failed = count_of(parts[1], "failed");
  const std::optional<long> ignored = count_of(parts[2], "ignored");
  const std::optional<long> measured = count_of(parts[3], "measured");
  const std::optional<long> filtered = count_of(parts[4], "filtered out");
  if (!passed || !failed || !ignored || !measured || !filtered) {
    return std::nullopt;
  }
  summary.passed = *passed;
  summary.failed = *failed;
  summary.ignored = *ignored;
  summary.measured = *measured;
  summary.filtered_out = *filtered;
  return summary;
}

// "running N tests" / "running 1 test"
std::optional<long> parse_running(std::string_view line) {
  constexpr std::string_view kPrefix = "running ";
  if (!line.starts_with(kPrefix)) {
    return std::nullopt;
  }
  line.remove_prefix(kPrefix.size());
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view word = line.substr(space + 1);
  if (word != "tests" && word != "test") {
    return std::nullopt;
  }
  return testkit::whole_number<long>(line.substr(0, space));
}

// "test NAME ... VERDICT"
std::optional<std::pair<std::string, std::string>> parse_verdict(std::string_view line) {
  constexpr std::string_view kPrefix = "test ";
  constexpr std::string_view kDots = " ... ";
  if (!line.starts_with(kPrefix) || line.starts_with("test result: ")) {
    return std::nullopt;
  }
  // The last " ... " is the separator, so a name that contains those dots itself stays whole.
  const std::size_t dots = line.rfind(kDots);
  // In "test ... ok" the dots start at 4, inside the prefix of length 5; without this check the
  // name's length, 4 - 5, would wrap around.
  if (dots == std::string_view::npos || dots < kPrefix.size()) {
    return std::nullopt;
  }
  const std::string_view verdict = line.substr(dots + kDots.size());
  if (verdict != "ok" && verdict != "FAILED" && verdict != "ignored") {
    return std::nullopt;
  }
  return std::pair{std::string(line.substr(kPrefix.size(), dots - kPrefix.size())),
                   std::string(verdict)};
}

std::string section_header(std::string_view name) {
  return "---- " + std::string(name) + " stdout ----\n";
}

}  // namespace

Report parse_report(std::string_view text) {
  Report report;
  for (const std::string_view line : testkit::lines_of(text)) {
    // The first running line wins, and so does the first summary; later lines that look alike are
    // ignored.
    if (!report.running) {
      report.running = parse_running(line);
    }
    if (auto verdict = parse_verdict(line)) {
      // insert() keeps the first verdict when a name comes up twice.
      report.verdicts.insert(std::move(*verdict));
    }
    if (!report.summary) {
      report.summary = parse_summary(line);
    }
  }

  // The failures block: "failures:", the captured sections, "failures:" again with the names.
  constexpr std::string_view kFailures = "\nfailures:\n";
  const std::size_t first = text.find(kFailures);
  const std::size_t last = text.rfind(kFailures);
  // A passing run has no such line, and a single one encloses no sections; both leave
  // failure_output and failure_list empty.
  if (first == std::string_view::npos || first == last) {
    return report;
  }
  std::vector<std::pair<std::size_t, std::string>> headers;
  for (const auto& [name, verdict] : report.verdicts) {
    if (verdict != "FAILED") {
      continue;
    }
    const std::size_t at = text.find(section_header(name), first);
    // A header outside the failures block does not count, and a failed case without a section
    // simply gets no entry in failure_output.
    if (at != std::string_view::npos && at < last) {
      headers.emplace_back(at, name);
    }
  }
  // The map yields names in alphabetical order, but a section ends where the next one in the text
  // begins, so the headers are put in order of position.
  std::sort(headers.begin(), headers.end());
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const std::size_t start = headers[i].first + section_header(headers[i].second).size();
    // Each section is the captured output followed by one line end; after the last one comes
    // the closing "\nfailures:\n".
    const std::size_t end = (i + 1 < headers.size() ? headers[i + 1].first : last) - 1;
    // With two headers back to back, `end` is one less than `start`, and the unsigned difference
    // would wrap; such a section becomes an empty string.
    report.failure_output[headers[i].second] =
        std::string(text.substr(start, end > start ? end - start : 0));
  }
  // The names are indented by four spaces; the first line that is not, such as the blank one
  // before the summary, ends the list.
  for (const std::string_view line : testkit::lines_of(text.substr(last + kFailures.size()))) {
    if (!line.starts_with("    ")) {
      break;
    }
    report.failure_list.emplace_back(line.substr(4));
  }
  return report;
}

std::optional<std::string> failure_message(std::string_view captured, std::string_view case_name) {
  // The closing quote is part of the opening, so looking for 'alpha' does not match a line about
  // 'alphabet'.
  const std::string opening = "thread '" + std::string(case_name) + "'";
  std::size_t line_start = 0;
  while (line_start < captured.size()) {
    const std::size_t line_end = captured.find('\n', line_start);
    // A last line without a line end cannot be the one sought, as no message could follow it.
    if (line_end == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view line = captured.substr(line_start, line_end - line_start);
    if (line.starts_with(opening) && line.find(" failed") != std::string_view::npos &&
        line.ends_with(":")) {
      std::string_view message = captured.substr(line_end + 1);
      // The hint that the first failure of a process adds, on a line of its own at the end.
      if (const std::size_t hint = message.rfind("\n" + std::string(harness::kStackTraceHint));
          hint != std::string_view::npos &&
          hint + 1 + harness::kStackTraceHint.size() >= message.size()) {
        message = message.substr(0, hint + 1);
      }
      if (message.ends_with('\n')) {
        message.remove_suffix(1);
      }
      return std::string(message);
    }
    line_start = line_end + 1;
  }
  return std::nullopt;
}

}  // namespace faults
