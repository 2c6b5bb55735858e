// Where reports and listings go: a C stream (the process's standard output), or memory in tests.
// Write errors are remembered rather than thrown, so the run finishes and exits with 101.
#ifndef HARNESS_REPORT_OUTPUT_H_
#define HARNESS_REPORT_OUTPUT_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace harness {

class ReportOutput {
 public:
  // `file` is not owned; nullptr keeps everything written in memory (see text()).
  explicit ReportOutput(std::FILE* file) : file_(file) {}

  void write(std::string_view text);
  void flush();

  bool failed() const { return error_ != 0; }
  int error() const { return error_; }  // errno of the first failed write
  const std::string& text() const { return kept_; }

 private:
  std::FILE* file_;
  std::string kept_;
  int error_ = 0;
};

}  // namespace harness

#endif  // HARNESS_REPORT_OUTPUT_H_
