// The deprecated --logfile: one "RESULT NAME" line per finished case.
#ifndef HARNESS_LOG_FILE_H_
#define HARNESS_LOG_FILE_H_

#include <cstdio>
#include <memory>
#include <string>

#include "harness/case_execution.h"
#include "harness/result.h"
#include "harness/test_case.h"

namespace harness {

class LogFile {
 public:
  // Creates or truncates the file.
  static Result<LogFile> open(const std::string& path);

  void record(const TestCase& test_case, const CaseOutcome& outcome);
  // Flushes and reports whether every line was written.
  bool finish();

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  explicit LogFile(std::FILE* file) : file_(file) {}

  std::unique_ptr<std::FILE, Closer> file_;
  bool failed_ = false;
};

}  // namespace harness

#endif  // HARNESS_LOG_FILE_H_
