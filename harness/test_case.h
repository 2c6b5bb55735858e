// The descriptor of one case in a test executable's static table.
#ifndef HARNESS_TEST_CASE_H_
#define HARNESS_TEST_CASE_H_

#include <cstddef>
#include <optional>
#include <string_view>

#include "harness/source_location.h"

namespace harness {

// Which time thresholds apply when execution times are reported.
enum class CaseKind { kUnit, kIntegration, kDoc, kUnknown };

enum class ShouldFail { kNo, kYes, kYesWithMessage };

struct ExpectedFailure {
  ShouldFail mode = ShouldFail::kNo;
  std::string_view message_contains{};  // used with kYesWithMessage only
};

struct TestCase {
  std::string_view name;
  bool ignored = false;
  std::optional<std::string_view> ignore_message{};
  std::string_view source_file;
  unsigned start_line = 0;
  unsigned start_col = 0;
  unsigned end_line = 0;
  unsigned end_col = 0;
  ExpectedFailure should_fail{};
  bool compile_fail = false;
  bool no_run = false;
  CaseKind kind = CaseKind::kUnit;
  void (*function)() = nullptr;
  // Instead of `function`, for a case made from a row of a table: called with `row`.
  void (*row_function)(std::size_t row) = nullptr;
  std::size_t row = 0;
};

// Builds a descriptor for a unit-test table entry whose source span is the declaration site: the
// name's column is taken to start 4 columns in (the conventional indentation of a table entry) and
// to span the name. __builtin_FILE/__builtin_LINE work on both g++ 12 and clang 14 (clang 14 lacks
// <source_location>).
constexpr TestCase make_case(std::string_view name, void (*function)(),
                             CaseKind kind = CaseKind::kUnit, const char* file = __builtin_FILE(),
                             unsigned line = __builtin_LINE()) {
  TestCase c;
  c.name = name;
  c.source_file = file;
  c.start_line = line;
  c.end_line = line;
  c.start_col = 4;
  c.end_col = 4 + static_cast<unsigned>(name.size());
  c.kind = kind;
  c.function = function;
  return c;
}

// A case defined with HARNESS_CASE: named after its function, at the file, line and column where
// the name is written. `macro` is where the compiler places the macro: g++ at the
// macro's first character, clang at the closing parenthesis after the name.
constexpr TestCase case_defined_at(std::string_view name, void (*function)(),
                                   SourceLocation macro) {
  TestCase c;
  c.name = name;
  c.source_file = macro.file;
  c.start_line = macro.line;
  c.end_line = macro.line;
#if defined(__clang__)
  c.start_col = macro.column - static_cast<unsigned>(name.size());
#else
  c.start_col = macro.column + static_cast<unsigned>(sizeof("HARNESS_CASE(")) - 1;
#endif
  c.end_col = c.start_col + static_cast<unsigned>(name.size());
  c.function = function;
  return c;
}

// A case made from row `row` of a table: `function(row)` runs it. Its place is where it is made.
constexpr TestCase row_case(std::string_view name, void (*function)(std::size_t row),
                            std::size_t row, CaseKind kind = CaseKind::kUnit,
                            SourceLocation where = SourceLocation::current()) {
  TestCase c;
  c.name = name;
  c.source_file = where.file;
  c.start_line = where.line;
  c.end_line = where.line;
  c.start_col = where.column;
  c.end_col = where.column + static_cast<unsigned>(name.size());
  c.kind = kind;
  c.row_function = function;
  c.row = row;
  return c;
}

// `test_case` with its time thresholds those of an integration case.
constexpr TestCase integration(TestCase test_case) {
  test_case.kind = CaseKind::kIntegration;
  return test_case;
}

// Same, but the case only runs with --ignored or --include-ignored.
constexpr TestCase make_ignored_case(std::string_view name, void (*function)(),
                                     std::optional<std::string_view> why = std::nullopt,
                                     CaseKind kind = CaseKind::kUnit,
                                     const char* file = __builtin_FILE(),
                                     unsigned line = __builtin_LINE()) {
  TestCase c = make_case(name, function, kind, file, line);
  c.ignored = true;
  c.ignore_message = why;
  return c;
}

}  // namespace harness

// Declares the case function `name` and `name_case`, its descriptor (for a header).
#define HARNESS_DECLARE_CASE(name) \
  void name();                     \
  extern const ::harness::TestCase name##_case

// Opens the definition of the case function `name`, in place of `void name()`, and defines
// `name_case`, its descriptor: HARNESS_CASE(name) { body }. The case is named after the function
// and placed where the name is written; write it as shown, without spaces inside the parentheses.
#define HARNESS_CASE(name)                                                            \
  void name();                                                                        \
  constexpr ::harness::TestCase name##_case =                                         \
      ::harness::case_defined_at(#name, &name, ::harness::SourceLocation::current()); \
  void name()

#endif  // HARNESS_TEST_CASE_H_
