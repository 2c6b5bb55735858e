// tovin's error shape: an operation whose failure the caller can act on returns `Status` (when it
// has nothing else to give) or `StatusOr<T>` (a value, or the Status that says why there is none).
//
// The readers of outside input have a second shape, on purpose: `sentinel::Reading`,
// `hook_payload::Parsed` and their like return a state and a `problem` text. Every outcome of
// such a read is a normal one (a missing, malformed or unreadable file is something the hook
// expects and answers, usually silently), so there is no failure to pass up: the caller branches on
// the state and, where it wants, reports the problem.
#ifndef TOVIN_STATUS_H_
#define TOVIN_STATUS_H_

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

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

template <typename T>
class [[nodiscard]] StatusOr {
  static_assert(!std::is_same_v<T, Status>, "a StatusOr<Status> says nothing a Status does not");

 public:
  StatusOr(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  // `status` must be an error.
  StatusOr(Status status) : value_(std::move(status)) {}  // NOLINT(google-explicit-constructor)

  bool is_ok() const { return std::holds_alternative<T>(value_); }
  explicit operator bool() const { return is_ok(); }

  // Ok when a value is held.
  const Status& status() const {
    static const Status kOk = Status::ok();
    return is_ok() ? kOk : std::get<Status>(value_);
  }

  // Only when is_ok().
  T& value() & { return std::get<T>(value_); }
  const T& value() const& { return std::get<T>(value_); }
  T&& value() && { return std::get<T>(std::move(value_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Status> value_;
};

}  // namespace tovin

#endif  // TOVIN_STATUS_H_
