/*
 * Builds the failure text and throws it as a Failure, so neither function returns to the check
 * that called it.
 */
#include "harness/check.h"

#include <string>
#include <utility>

namespace harness {

void fail(std::string message, SourceLocation where) {
  throw Failure(std::move(message), where);
}

void fail_equality(std::string_view message, const std::string& left_debug,
                   const std::string& right_debug, SourceLocation where) {
  std::string text = "assertion `left == right` failed";
  // An empty message leaves out the colon as well.
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  text += "\n  left: ";
  text += left_debug;
  text += "\n right: ";
  text += right_debug;
  throw Failure(std::move(text), where);
}

}  // namespace harness
