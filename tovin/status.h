// tovin's error shape: an operation whose failure the caller can act on returns `Status` (when it
// has nothing else to give) or `StatusOr<T>`, the tree's base::Result with a Status for its error.
//
// The readers of outside input have a second shape, on purpose: `sentinel::Reading`,
// `hook_payload::Parsed` and their like return a state and a `problem` text. Every outcome of
// such a read is a normal one (a missing, malformed or unreadable file is something the hook
// expects and answers, usually silently), so there is no failure to pass up: the caller branches on
// the state and, where it wants, reports the problem.
#ifndef TOVIN_STATUS_H_
#define TOVIN_STATUS_H_

#include <string>
#include <utility>

#include "base/result.h"

namespace tovin {

// What kind of failure, for the few callers that act differently on it (a missing file is not a
// broken one); every other failure is kFailed and only its message matters.
enum class StatusCode {
  kOk,
  kFailed,
  kMissing,         // nothing at the path
  kNotRegularFile,  // a FIFO, device, socket or directory: never read
  kTooLarge,
  kOutcomeUnknown,  // a change that may or may not have been made: a commit failed past its
                    // commit point, so only a look at the result can tell
  kInUse,           // another process holds the file (a replace Windows refuses), or a name
                    // that is taken: worth another try
  kLink,            // a symbolic link (or reparse point) where none is followed
};

class [[nodiscard]] Status {
 public:
  static Status ok() { return Status(); }
  static Status error(std::string message) {
    return Status(StatusCode::kFailed, std::move(message));
  }
  static Status error(StatusCode code, std::string message) {
    return Status(code, std::move(message));
  }

  bool is_ok() const { return code_ == StatusCode::kOk; }
  explicit operator bool() const { return is_ok(); }
  StatusCode code() const { return code_; }
  // Empty when the status is ok.
  const std::string& message() const { return message_; }

 private:
  Status() = default;
  Status(StatusCode code, std::string message)
      : code_(code == StatusCode::kOk ? StatusCode::kFailed : code), message_(std::move(message)) {}

  StatusCode code_ = StatusCode::kOk;
  std::string message_;
};

// A value, or the Status that says why there is none (`ok()`, `value()`, `error()`).
template <typename T>
using StatusOr = base::Result<T, Status>;

}  // namespace tovin

#endif  // TOVIN_STATUS_H_
