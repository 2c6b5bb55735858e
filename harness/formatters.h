// Constructors of the report forms; make_formatter picks one.
#ifndef HARNESS_FORMATTERS_H_
#define HARNESS_FORMATTERS_H_

#include <memory>

#include "harness/report_formatter.h"

namespace harness {

// The caller owns the formatter it gets. `out` is only borrowed and should outlive the formatter,
// since a form may hold on to the reference, as the JSON one does.
std::unique_ptr<ReportFormatter> make_pretty_formatter(ReportOutput& out,
                                                       const FormatterSettings& settings);
std::unique_ptr<ReportFormatter> make_terse_formatter(ReportOutput& out,
                                                      const FormatterSettings& settings);
std::unique_ptr<ReportFormatter> make_json_formatter(ReportOutput& out,
                                                     const FormatterSettings& settings);
// Needs no case_start events; the results between run_start and run_finish are enough for a
// complete document.
std::unique_ptr<ReportFormatter> make_junit_formatter(ReportOutput& out,
                                                      const FormatterSettings& settings);

}  // namespace harness

#endif  // HARNESS_FORMATTERS_H_
