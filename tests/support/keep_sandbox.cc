/*
 * Maps the variable's value to a policy by exact, case-sensitive match, so "Always" or "failed "
 * with a trailing space gives nullopt.
 */
#include "tests/support/keep_sandbox.h"

namespace support {

std::optional<KeepSandbox> parse_keep_sandbox(std::optional<std::string_view> value) {
  if (!value.has_value() || value->empty() || *value == "never") {
    return KeepSandbox::kNever;
  }
  if (*value == "failed") {
    return KeepSandbox::kFailed;
  }
  if (*value == "always") {
    return KeepSandbox::kAlways;
  }
  return std::nullopt;
}

}  // namespace support
