// The error value of the support operations that a caller can act on (running a child, locating
// the program under test). Cases turn it into a failure with their own message.
#ifndef TESTKIT_ERROR_H_
#define TESTKIT_ERROR_H_

#include <string>
#include <utility>
#include <variant>

namespace testkit {

struct Error {
  enum class Kind {
    kOs,          // a system call failed; `os_code` holds errno
    kNotLocated,  // `context` is a complete, self-explaining message
    kInternal,    // a fault of the support code itself (e.g. a command without a program)
  };

  Kind kind = Kind::kOs;
  std::string context;  // what was being done, e.g. "start /path/to/tovin"
  int os_code = 0;

  static Error os(std::string context, int code) {
    return Error{Kind::kOs, std::move(context), code};
  }
  static Error not_located(std::string message) {
    return Error{Kind::kNotLocated, std::move(message), 0};
  }
  static Error internal(std::string context) {
    return Error{Kind::kInternal, std::move(context), 0};
  }

  // strerror text for kOs, empty otherwise.
  std::string os_message() const;
};

// Debug form: Error { kind: Os, context: "...", code: 2, message: "No such file or directory" }
std::string debug_form_adl(const Error& error);

// A value or an Error.
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return std::holds_alternative<T>(state_); }
  T& value() { return std::get<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  const Error& error() const { return std::get<Error>(state_); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace testkit

#endif  // TESTKIT_ERROR_H_
