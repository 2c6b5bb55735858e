// Reading back the console report of a test executable on our harness: the per-case lines, the
// captured output of failed cases, and the summary.
#ifndef TESTS_FAULTS_HARNESS_REPORT_H_
#define TESTS_FAULTS_HARNESS_REPORT_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace faults {

struct Summary {
  bool ok = false;
  long passed = -1;
  long failed = -1;
  long ignored = -1;
  long measured = -1;
  long filtered_out = -1;
};

struct Report {
  std::optional<long> running;                        // "running N tests"
  std::map<std::string, std::string> verdicts;        // "test NAME ... ok|FAILED|ignored"
  std::map<std::string, std::string> failure_output;  // "---- NAME stdout ----" sections
  std::vector<std::string> failure_list;              // names under the closing "failures:"
  std::optional<Summary> summary;                     // "test result: ..."
};

Report parse_report(std::string_view text);

// The message of the failed check in `case_name`'s captured output: everything after the
// "thread '<case_name>' ... failed ...:" line, without the stack-trace hint that the first
// failure of a process adds. Nothing when there is no such line.
std::optional<std::string> failure_message(std::string_view captured, std::string_view case_name);

}  // namespace faults

#endif  // TESTS_FAULTS_HARNESS_REPORT_H_
