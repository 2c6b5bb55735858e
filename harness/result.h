// The harness's one error shape: an operation whose failure its caller reports (a command line it
// cannot read, a log file it cannot open) returns Result<T>, the value or the Error that says
// what was wrong, and Result<> when it has nothing else to give. A failed check is not such a
// failure: it throws and unwinds the case (check.h).
#ifndef HARNESS_RESULT_H_
#define HARNESS_RESULT_H_

#include <concepts>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace harness {

// What went wrong, in words meant for the person who runs the program.
struct Error {
  std::string message;
};

template <typename T = void>
class [[nodiscard]] Result {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): a value or an Error is returned as it stands
  Result(Error failure) : state_(std::in_place_index<1>, std::move(failure)) {}
  template <typename U>
  requires std::constructible_from<T, U&&> &&(!std::same_as<std::remove_cvref_t<U>, Error>)
      // NOLINTNEXTLINE(google-explicit-constructor,bugprone-forwarding-reference-overload)
      Result(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}

  bool ok() const { return state_.index() == 0; }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }

  const Error& failure() const { return std::get<1>(state_); }
  const std::string& error() const { return failure().message; }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): an Error is returned as it stands
  Result(Error failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_.has_value(); }

  const Error& failure() const { return *failure_; }
  const std::string& error() const { return failure_->message; }

 private:
  std::optional<Error> failure_;
};

}  // namespace harness

#endif  // HARNESS_RESULT_H_
