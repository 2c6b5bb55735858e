// The harness's one error shape: an operation whose failure its caller reports (a command line it
// cannot read, a log file it cannot open) returns Result<T>, the value or the Error that says
// what was wrong, and Result<> when it has nothing else to give. A failed check is not such a
// failure: it throws and unwinds the case (check.h). The test kit uses the same template with its
// own, richer error (testkit/error.h).
#ifndef HARNESS_RESULT_H_
#define HARNESS_RESULT_H_

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace harness {

// What went wrong, in words meant for the person who runs the program.
struct Error {
  std::string message;
};

// A value or an error.
template <typename T = void, typename E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(E error)
      : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const E& error() const { return std::get<1>(state_); }
  // The value, or `fallback` when there is an error.
  template <typename U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }
  template <typename U>
  T value_or(U&& fallback) && {
    return ok() ? std::move(value()) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> state_;
};

// Success, or an error.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !error_.has_value(); }
  const E& error() const { return *error_; }

 private:
  std::optional<E> error_;
};

}  // namespace harness

#endif  // HARNESS_RESULT_H_
