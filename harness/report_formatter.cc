/*
 * Maps the chosen report format to the factory that builds its formatter.
 */
#include "harness/report_formatter.h"

#include <memory>

#include "harness/formatters.h"

namespace harness {

std::unique_ptr<ReportFormatter> make_formatter(ReportFormat format, ReportOutput& out,
                                                const FormatterSettings& settings) {
  switch (format) {
    case ReportFormat::kTerse:
      return make_terse_formatter(out, settings);
    case ReportFormat::kJson:
      return make_json_formatter(out, settings);
    case ReportFormat::kJunit:
      return make_junit_formatter(out, settings);
    // Pretty leaves the switch for the final return, so the function also returns a formatter for
    // a value outside the enumerators.
    case ReportFormat::kPretty:
      break;
  }
  return make_pretty_formatter(out, settings);
}

}  // namespace harness
