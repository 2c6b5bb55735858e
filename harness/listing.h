// --list: the selected cases instead of a run.
#ifndef HARNESS_LISTING_H_
#define HARNESS_LISTING_H_

#include <span>

#include "harness/options.h"
#include "harness/report_output.h"
#include "harness/selection.h"

namespace harness {

// Pretty (and JUnit): "NAME: test" lines, then "N tests, 0 benchmarks"; terse: the lines only;
// JSON: discovery events with each case's source span.
void write_listing(ReportFormat format, std::span<const SelectedCase> cases, ReportOutput& out);

}  // namespace harness

#endif  // HARNESS_LISTING_H_
