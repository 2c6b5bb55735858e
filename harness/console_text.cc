/*
 * Builds the console report's text as strings and leaves the writing to the caller, so nothing is
 * kept from one call to the next. The start line opens a run, the finish text closes it. The
 * finish text puts results_block's output first and the result line last, and within it only the
 * verdict word passes through colored.
 */
#include "harness/console_text.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

// Coloured text ends with a reset, so the colour does not run on into what is printed next. Green
// is the starting value and the other two colours replace it.
std::string colored(std::string_view text, Color color, bool use_color) {
  if (!use_color) {
    return std::string(text);
  }
  std::string_view code = "32";
  if (color == Color::kRed) {
    code = "31";
  } else if (color == Color::kYellow) {
    code = "33";
  }
  return fmt::format("\x1b[{}m{}\x1b[0m", code, text);
}

// `entries` is a copy, so sorting it leaves the caller's summary in its own order.
std::string results_block(std::string_view title, std::vector<NamedOutput> entries) {
  // Stable, so entries that share a name stay in the order they arrived.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const NamedOutput& a, const NamedOutput& b) { return a.name < b.name; });
  std::string outputs;
  for (const NamedOutput& entry : entries) {
    if (!entry.output.empty()) {
      outputs += fmt::format("---- {} stdout ----\n{}\n", entry.name, entry.output);
    }
  }
  std::string text = fmt::format("\n{}:\n", title);
  // This empty line belongs to the outputs; without any, the second title follows the first at
  // once.
  if (!outputs.empty()) {
    text += '\n';
    text += outputs;
  }
  text += fmt::format("\n{}:\n", title);
  for (const NamedOutput& entry : entries) {
    text += fmt::format("    {}\n", entry.name);
  }
  return text;
}

std::string run_start_line(std::size_t case_count, std::optional<std::uint64_t> shuffle_seed) {
  std::string seed;
  if (shuffle_seed) {
    seed = fmt::format(" (shuffle seed: {})", *shuffle_seed);
  }
  return fmt::format("\nrunning {} {}{}\n", case_count, case_count == 1 ? "test" : "tests", seed);
}

std::string run_finish_text(const RunSummary& summary, bool show_output, bool use_color) {
  std::string text;
  if (show_output) {
    // Printed even when no case passed, unlike the failure blocks, which need entries.
    text += results_block("successes", summary.successes);
  }
  // The verdict rests on this count alone; the failure lists only decide which blocks appear.
  const bool success = summary.failed == 0;
  if (!summary.failures.empty()) {
    text += results_block("failures", summary.failures);
  }
  if (!summary.time_failures.empty()) {
    text += results_block("failures (time limit exceeded)", summary.time_failures);
  }
  const double seconds = std::chrono::duration<double>(summary.elapsed).count();
  text += fmt::format(
      "\ntest result: {}. {} passed; {} failed; {} ignored; {} measured; {} filtered out; "
      "finished in {:.2f}s\n\n",
      success ? colored("ok", Color::kGreen, use_color) : colored("FAILED", Color::kRed, use_color),
      summary.passed, summary.failed, summary.ignored, summary.measured, summary.filtered_out,
      seconds);
  return text;
}

// The first match wins, so a case that is both compile_fail and should_fail shows only " - compile
// fail".
std::string_view case_mode_suffix(const TestCase& test_case) {
  if (test_case.compile_fail) {
    return " - compile fail";
  }
  if (test_case.no_run) {
    return " - no run";
  }
  if (test_case.should_fail.mode != ShouldFail::kNo) {
    return " - should fail";
  }
  return "";
}

}  // namespace harness
