/*
 * Provokes checks inside lambdas, catches the Failure they throw and compares its text and place
 * with what is expected. The checks are thus tested with the checks themselves: one that fails
 * outside such a lambda ends the running case as usual.
 */
#include "harness/check.h"

#include <optional>
#include <string>
#include <string_view>

#include "harness/harness.h"
#include "harness/tests/unit_test_registry.h"

namespace harness {
namespace check_test {
namespace {

// The failure a body throws, or none.
template <typename Body>
std::optional<Failure> failure_of(Body body) {
  try {
    body();
  } catch (const Failure& failure) {
    // A copy leaves the handler, since the thrown object does not outlive it.
    return failure;
  }
  return std::nullopt;
}

HARNESS_CASE_SCOPE(check);

HARNESS_CASE(equality_failure_shows_message_and_both_values) {
  // The debug form puts both strings in quotes and escapes the inner one, so a"b is shown as
  // "a\"b".
  const auto failure = failure_of([] { HARNESS_CHECK_EQ(std::string("a\"b"), "c", "{} text", 1); });
  HARNESS_CHECK(failure.has_value());
  HARNESS_CHECK_EQ(failure->message(),
                   std::string("assertion `left == right` failed: 1 text\n"
                               "  left: \"a\\\"b\"\n"
                               " right: \"c\""),
                   "equality failure text");
  HARNESS_CHECK_EQ(std::string_view(failure->where().file),
                   std::string_view("harness/check_test.cc"), "file relative to the repository");
  HARNESS_CHECK(failure->where().line > 0 && failure->where().column > 0);
}

HARNESS_CASE(each_check_reports_its_own_wording) {
  struct Case {
    std::string_view what;
    std::optional<Failure> failure;
    std::string_view message;
  };
  // Being const, it selects the const overload of value_of.
  const std::optional<int> none;
  // The failures are collected while the table is built; the loop below only compares them.
  const Case kCases[] = {
      {"plain check", failure_of([] { HARNESS_CHECK(2 < 1); }), "assertion failed: 2 < 1"},
      {"check with message", failure_of([] { HARNESS_CHECK_MSG(false, "got {:?}", "x"); }),
       "got \"x\""},
      {"unconditional", failure_of([] { HARNESS_FAIL("stop at {}", 3); }), "stop at 3"},
      {"absent value", failure_of([&] { value_of(none); }), "bad optional access"},
  };
  for (const Case& c : kCases) {
    HARNESS_CHECK_MSG(c.failure.has_value(), "{} did not fail", c.what);
    HARNESS_CHECK_EQ(c.failure->message(), std::string(c.message), "{}", c.what);
  }
  // The counterpart to the table: a check on equal values throws nothing.
  HARNESS_CHECK(!failure_of([] { HARNESS_CHECK_EQ(1, 1, "equal"); }).has_value());
}

constexpr TestCase kCases[] = {
    equality_failure_shows_message_and_both_values_case,
    each_check_reports_its_own_wording_case,
};

}  // namespace
}  // namespace check_test

std::span<const TestCase> testing::check_cases() {
  return check_test::kCases;
}

}  // namespace harness
