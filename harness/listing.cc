/*
 * Prints the selected cases in place of running them. write_listing sends JSON to
 * write_json_listing, which writes one object per line as it goes, and builds the other forms as a
 * single string. Both paths end by flushing the output.
 */
#include "harness/listing.h"

#include <fmt/core.h>

#include <span>
#include <string>
#include <string_view>

#include "utf8/json_escape.h"

namespace harness {
namespace {

// Adds the plural "s" for every count but 1: "0 tests", "1 test", "2 tests".
std::string counted(std::size_t count, std::string_view noun) {
  return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

// Returns the text with its surrounding quotes, so the format strings below leave their {}
// unquoted.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  utf8::append_json_escaped(out, text);
  out += '"';
  return out;
}

void write_json_listing(std::span<const SelectedCase> cases, ReportOutput& out) {
  out.write("{ \"type\": \"suite\", \"event\": \"discovery\" }\n");
  std::size_t ignored = 0;
  for (const SelectedCase& selected : cases) {
    const TestCase& c = *selected.test_case;
    ignored += selected.ignored ? 1 : 0;
    // Doubled braces print as single ones. A case without an ignore message gets an empty JSON
    // string, not null.
    out.write(fmt::format(
        "{{ \"type\": \"test\", \"event\": \"discovered\", \"name\": {}, \"ignore\": {}, "
        "\"ignore_message\": {}, \"source_path\": {}, \"start_line\": {}, \"start_col\": {}, "
        "\"end_line\": {}, \"end_col\": {} }}\n",
        json_string(c.name), selected.ignored, json_string(c.ignore_message.value_or("")),
        json_string(c.source_file), c.start_line, c.start_col, c.end_line, c.end_col));
  }
  out.write(fmt::format(
      "{{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": {0}, \"benchmarks\": 0, "
      "\"total\": {0}, \"ignored\": {1} }}\n",
      cases.size(), ignored));
}

}  // namespace

void write_listing(ReportFormat format, std::span<const SelectedCase> cases, ReportOutput& out) {
  if (format == ReportFormat::kJson) {
    write_json_listing(cases, out);
    out.flush();
    return;
  }
  std::string text;
  for (const SelectedCase& selected : cases) {
    text += selected.test_case->name;
    text += ": test\n";
  }
  if (format != ReportFormat::kTerse) {
    // The blank line separates names from totals, so an empty selection prints just "0 tests, 0
    // benchmarks".
    if (!cases.empty()) {
      text += '\n';
    }
    text += fmt::format("{}, {}\n", counted(cases.size(), "test"), counted(0, "benchmark"));
  }
  out.write(text);
  out.flush();
}

}  // namespace harness
