// A small error-or-success value for operations whose failure the caller can act on.
#ifndef TOVIN_STATUS_H_
#define TOVIN_STATUS_H_

#include <string>
#include <utility>

namespace tovin {

class [[nodiscard]] Status {
 public:
  static Status ok() { return Status(); }
  static Status error(std::string message) { return Status(std::move(message)); }

  bool is_ok() const { return !failed_; }
  explicit operator bool() const { return is_ok(); }
  // Empty when the status is ok.
  const std::string& message() const { return message_; }

 private:
  Status() = default;
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

}  // namespace tovin

#endif  // TOVIN_STATUS_H_
