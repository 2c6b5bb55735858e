/*
 * Turns an Error into text in two ways: message() gives the plain line that value_of fails a case
 * with, and debug_form_adl a quoted form that also names the kind.
 */
#include "testkit/error.h"

#include "harness/debug_form.h"
#include "testkit/system.h"

namespace testkit {

std::string Error::os_message() const {
  if (kind != Kind::kOs) {
    return {};
  }
  return sys::error_text(os_code);
}

std::string Error::message() const {
  // For kOs with context "open a" and the words "No such file or directory" this gives "open a: No
  // such file or directory".
  return kind == Kind::kOs ? context + ": " + os_message() : context;
}

std::string debug_form_adl(const Error& error) {
  switch (error.kind) {
    case Error::Kind::kOs:
      return "Error { kind: Os, context: " + harness::debug_quote(error.context) +
             ", code: " + std::to_string(error.os_code) +
             ", message: " + harness::debug_quote(error.os_message()) + " }";
    case Error::Kind::kNotLocated:
      return "Error { kind: NotLocated, message: " + harness::debug_quote(error.context) + " }";
    case Error::Kind::kBadContent:
      return "Error { kind: BadContent, message: " + harness::debug_quote(error.context) + " }";
    case Error::Kind::kInternal:
      break;
  }
  // kInternal breaks out of the switch to here, so a value outside the enumerators still gets a
  // text.
  return "Error { kind: Internal, message: " + harness::debug_quote(error.context) + " }";
}

}  // namespace testkit
