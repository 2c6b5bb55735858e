// Pieces shared by the two console forms (pretty and terse): colours, the output blocks after the
// run, and the summary line.
#ifndef HARNESS_CONSOLE_TEXT_H_
#define HARNESS_CONSOLE_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

#include "harness/report_formatter.h"

namespace harness {

enum class Color { kGreen, kRed, kYellow };

// `text` in the colour when `use_color`, else unchanged.
std::string colored(std::string_view text, Color color, bool use_color);

// "\nTITLE:\n", the non-empty outputs each under "---- NAME stdout ----", then "\nTITLE:\n" and the
// names, indented by four spaces; all in ascending name order.
std::string results_block(std::string_view title, std::vector<NamedOutput> entries);

// "running N tests" with its leading empty line (and the shuffle seed when there is one).
std::string run_start_line(std::size_t case_count, std::optional<std::uint64_t> shuffle_seed);

// The successes/failures blocks that apply, then "test result: ..." with its counts and time.
std::string run_finish_text(const RunSummary& summary, bool show_output, bool use_color);

// " - should fail" and the like after a case's name, or "".
std::string_view case_mode_suffix(const TestCase& test_case);

}  // namespace harness

#endif  // HARNESS_CONSOLE_TEXT_H_
