// A fixture that cannot do its work (a write refused, a variable the platform will not set) fails
// the case like a failed check: with the error's text, at the statement of the case that called
// the fixture, so the report points into the case and not into the fixture layer.
#ifndef TESTS_SUPPORT_FIXTURE_ERROR_H_
#define TESTS_SUPPORT_FIXTURE_ERROR_H_

#include <exception>
#include <utility>

#include "harness/check.h"

namespace support {

// Runs `body`; an exception from it (other than a check's own failure) fails the case at `where`.
template <typename Body>
decltype(auto) failing_at(harness::SourceLocation where, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const harness::Failure&) {
    throw;
  } catch (const std::exception& error) {
    harness::fail(error.what(), where);
  }
}

}  // namespace support

#endif  // TESTS_SUPPORT_FIXTURE_ERROR_H_
