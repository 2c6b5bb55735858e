// Checks for case bodies. A failed check throws harness::Failure, which unwinds the case (RAII
// releases in reverse order) and is reported by the runner with its message and location.
#ifndef HARNESS_CHECK_H_
#define HARNESS_CHECK_H_

#include <fmt/core.h>

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness/debug_form.h"
#include "harness/source_location.h"

namespace harness {

namespace detail {
// The return addresses of the calling stack when stack traces were asked for (environment variable
// HARNESS_BACKTRACE set and not "0"), else empty. Taken where a Failure is made, so the trace shows
// the failed check rather than the runner that catches it.
std::vector<void*> capture_stack_if_enabled();
}  // namespace detail

class Failure : public std::exception {
 public:
  Failure(std::string message, SourceLocation where)
      : message_(std::move(message)), where_(where), stack_(detail::capture_stack_if_enabled()) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }
  const SourceLocation& where() const { return where_; }
  // Return addresses where the failure was made; empty unless stack traces are enabled.
  const std::vector<void*>& stack() const { return stack_; }

 private:
  std::string message_;
  SourceLocation where_;
  std::vector<void*> stack_;
};

// Ends the current case with `message`.
[[noreturn]] void fail(std::string message, SourceLocation where = SourceLocation::current());

// The equality failure: message, then both values in debug form.
[[noreturn]] void fail_equality(std::string_view message, const std::string& left_debug,
                                const std::string& right_debug, SourceLocation where);

// The value of an optional; an absent value fails the case with the runtime's standard text.
template <typename T>
T& value_of(std::optional<T>& opt, SourceLocation where = SourceLocation::current()) {
  if (!opt.has_value()) {
    fail("bad optional access", where);
  }
  return *opt;
}
template <typename T>
const T& value_of(const std::optional<T>& opt, SourceLocation where = SourceLocation::current()) {
  if (!opt.has_value()) {
    fail("bad optional access", where);
  }
  return *opt;
}
// A temporary optional gives its value by value: a reference into it would dangle as soon as the
// full expression ends (for instance inside HARNESS_CHECK_EQ).
template <typename T>
T value_of(std::optional<T>&& opt, SourceLocation where = SourceLocation::current()) {
  if (!opt.has_value()) {
    fail("bad optional access", where);
  }
  return std::move(*opt);
}

}  // namespace harness

// Plain assertion: the failure quotes the condition.
#define HARNESS_CHECK(cond)                                                              \
  do {                                                                                   \
    if (!(cond))                                                                         \
      ::harness::fail("assertion failed: " #cond, ::harness::SourceLocation::current()); \
  } while (false)

// Assertion with a message formatted by fmt (compile-time checked format string).
#define HARNESS_CHECK_MSG(cond, ...)                                                     \
  do {                                                                                   \
    if (!(cond))                                                                         \
      ::harness::fail(::fmt::format(__VA_ARGS__), ::harness::SourceLocation::current()); \
  } while (false)

// Equality assertion with a message; the failure shows the message and both values in debug form.
#define HARNESS_CHECK_EQ(left, right, ...)                                                       \
  do {                                                                                           \
    const auto& harness_left_ = (left);                                                          \
    const auto& harness_right_ = (right);                                                        \
    if (!(harness_left_ == harness_right_)) {                                                    \
      ::harness::fail_equality(::fmt::format(__VA_ARGS__), ::harness::debug_form(harness_left_), \
                               ::harness::debug_form(harness_right_),                            \
                               ::harness::SourceLocation::current());                            \
    }                                                                                            \
  } while (false)

// Unconditional failure with a formatted message.
#define HARNESS_FAIL(...) \
  ::harness::fail(::fmt::format(__VA_ARGS__), ::harness::SourceLocation::current())

#endif  // HARNESS_CHECK_H_
