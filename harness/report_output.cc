/*
 * Sends text to a C stream or, without one, to a string, and keeps the first stream error so that
 * later writes and flushes do nothing and its errno survives.
 */
#include "harness/report_output.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace harness {

void ReportOutput::write(std::string_view text) {
  if (file_ == nullptr) {
    kept_.append(text);
    return;
  }
  if (error_ != 0 || text.empty()) {
    return;
  }
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    // EIO stands in when errno is 0, because 0 here means no error.
    error_ = errno != 0 ? errno : EIO;
  }
}

void ReportOutput::flush() {
  if (deferred_) {
    flush_due_ = true;
    return;
  }
  flush_now();
}

void ReportOutput::set_flush_deferred(bool deferred) {
  deferred_ = deferred;
  if (!deferred && flush_due_) {
    flush_now();
  }
}

void ReportOutput::flush_now() {
  flush_due_ = false;
  if (file_ == nullptr || error_ != 0) {
    return;
  }
  if (std::fflush(file_) != 0) {
    error_ = errno != 0 ? errno : EIO;
  }
}

}  // namespace harness
