// Debug form of values, as failure messages show them: texts in double quotes with `"`, `\` and
// control characters escaped; numbers and booleans plain; optionals as Some(..) / None.
#ifndef HARNESS_DEBUG_FORM_H_
#define HARNESS_DEBUG_FORM_H_

#include <fmt/core.h>

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace harness {

// `text` in double quotes; `"` and `\` preceded by a backslash, control characters as escapes
// (\n, \t, \r, \x01 ...). Bytes that are not valid UTF-8 are written as \xNN escapes.
std::string debug_quote(std::string_view text);

// Types may provide their own form through an ADL-found `std::string debug_form(const T&)`.
template <typename T>
std::string debug_form(const T& value);

namespace detail {
template <typename T>
concept HasAdlDebugForm = requires(const T& v) {
  { debug_form_adl(v) } -> std::convertible_to<std::string>;
};
}  // namespace detail

template <typename T>
std::string debug_form(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return debug_quote(std::string_view(value));
  } else if constexpr (std::is_same_v<T, char>) {  // NOLINT(bugprone-branch-clone): other types
    return fmt::format("{:?}", value);
  } else if constexpr (std::is_arithmetic_v<T>) {
    return fmt::format("{}", value);
  } else if constexpr (requires {
                         typename T::value_type;
                         value.has_value();
                         *value;
                       }) {
    return value.has_value() ? "Some(" + harness::debug_form(*value) + ")" : std::string("None");
  } else if constexpr (detail::HasAdlDebugForm<T>) {
    return debug_form_adl(value);
  } else {
    return fmt::format("{:?}", value);  // types with a fmt formatter that takes `?`
  }
}

}  // namespace harness

#endif  // HARNESS_DEBUG_FORM_H_
