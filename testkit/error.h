// The test kit's one error shape: an operation whose failure the caller can act on returns
// `Result<T>` (a value or an `Error`), `Result<void>` when it has nothing else to give. Cases turn
// an Error into a failure with their own message (or through `value_of`).
#ifndef TESTKIT_ERROR_H_
#define TESTKIT_ERROR_H_

#include <string>
#include <utility>
#include <variant>

#include "base/result.h"
#include "harness/check.h"
#include "harness/debug_form.h"

namespace testkit {

struct Error {
  enum class Kind {
    kOs,          // a system call failed; `os_code` holds errno (a Win32 code on Windows)
    kNotLocated,  // `context` is a complete, self-explaining message
    kBadContent,  // `context` says what was read and why it is not usable (e.g. not UTF-8)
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
  static Error bad_content(std::string message) {
    return Error{Kind::kBadContent, std::move(message), 0};
  }
  static Error internal(std::string context) {
    return Error{Kind::kInternal, std::move(context), 0};
  }

  // The system's words for `os_code` for kOs, empty otherwise.
  std::string os_message() const;
  // One line: "<context>: <the system's words>" for kOs, the context otherwise.
  std::string message() const;
};

// Debug form: Error { kind: Os, context: "...", code: 2, message: "No such file or directory" }
std::string debug_form_adl(const Error& error);

// A value or an Error; Result<void> is success or an Error.
template <typename T>
using Result = base::Result<T, Error>;

// A Result equals a value when it holds that value: checks compare a read with what it must give.
template <typename T>
bool operator==(const Result<T>& result, const T& value) {
  return result.ok() && result.value() == value;
}

// Debug form: Ok(<value>) or Err(<error>).
template <typename T>
std::string debug_form_adl(const Result<T>& result) {
  return result.ok() ? "Ok(" + harness::debug_form(result.value()) + ")"
                     : "Err(" + debug_form_adl(result.error()) + ")";
}

// The value of a Result; an error fails the case at `where` with the error's message.
template <typename T>
T value_of(Result<T>&& result, harness::SourceLocation where = harness::SourceLocation::current()) {
  if (!result.ok()) {
    harness::fail(result.error().message(), where);
  }
  return std::move(result.value());
}
inline void value_of(Result<void>&& result,
                     harness::SourceLocation where = harness::SourceLocation::current()) {
  if (!result.ok()) {
    harness::fail(result.error().message(), where);
  }
}

}  // namespace testkit

#endif  // TESTKIT_ERROR_H_
