/*
 * Writes one line per finished case to a log file. open() gives either a LogFile or an error with
 * the system's reason, record() appends a line, and finish() tells whether everything was written,
 * so it belongs after the last record().
 */
#include "harness/log_file.h"

#include <fmt/core.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace harness {

Result<LogFile> LogFile::open(const std::string& path) {
  // Binary: the log's lines end in "\n" on every platform.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return Error{
        fmt::format("could not open log file `{}`: {}", path,
                    std::strerror(errno))};  // NOLINT(concurrency-mt-unsafe): before threads
  }
  return LogFile(file);
}

void LogFile::record(const TestCase& test_case, const CaseOutcome& outcome) {
  std::string result;
  switch (outcome.result) {
    case CaseResult::kOk:
      result = "ok";
      break;
    case CaseResult::kFailed:
      result = "failed";
      break;
    case CaseResult::kFailedWithNote:
      result = fmt::format("failed: {}", outcome.note);
      break;
    case CaseResult::kTimeLimitExceeded:
      result = "failed (time limit exceeded)";
      break;
    case CaseResult::kIgnored:
      result = test_case.ignore_message ? fmt::format("ignored: {}", *test_case.ignore_message)
                                        : std::string("ignored");
      break;
  }
  // The result comes first, then the name: a case `skipped` ignored as "slow" gives "ignored: slow
  // skipped".
  const std::string line = fmt::format("{} {}\n", result, test_case.name);
  if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size()) {
    // A short write is only remembered, so the run goes on and finish() reports it even if later
    // writes succeed.
    failed_ = true;
  }
}

bool LogFile::finish() {
  // Buffered lines may fail only when flushed, so the flush comes first and runs even after an
  // earlier failure.
  return std::fflush(file_.get()) == 0 && !failed_;
}

}  // namespace harness
