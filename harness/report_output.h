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
  // Hands what was written to the reader; while flushes are deferred, only notes that some are due.
  void flush();

  // While deferred, flush() leaves the text buffered and flush_due() says so, until the owner calls
  // flush_now(). A flush per case is a system call per case, and one held under the runner's report
  // lock is what made many threads slower than one. Undeferring flushes what is due.
  void set_flush_deferred(bool deferred);
  bool flush_due() const { return flush_due_; }
  void flush_now();

  bool failed() const { return error_ != 0; }
  int error() const { return error_; }  // errno of the first failed write
  const std::string& text() const { return kept_; }

 private:
  std::FILE* file_;
  std::string kept_;
  int error_ = 0;
  bool deferred_ = false;
  bool flush_due_ = false;
};

}  // namespace harness

#endif  // HARNESS_REPORT_OUTPUT_H_
