// The descriptor of one case in a test executable's static table.
#ifndef HARNESS_TEST_CASE_H_
#define HARNESS_TEST_CASE_H_

#include <optional>
#include <string_view>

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
};

// Where a case function is written: its file, the line that declares it and the span of its name
// on that line. HARNESS_CASE takes it where the case is defined, so that a table kept in another
// file still names the case's own place.
struct CaseSource {
  std::string_view file;
  unsigned line = 0;
  unsigned start_col = 0;
  unsigned end_col = 0;
};

// The column where a name given to HARNESS_CASE starts, the macro standing at the start of its
// line.
inline constexpr unsigned kCaseNameColumn = sizeof("HARNESS_CASE(");

// Builds a descriptor whose source span is the declaration site: the name's column is taken to
// start 4 columns in (the conventional indentation of a table entry) and to span the name.
// __builtin_FILE/__builtin_LINE work on both g++ 12 and clang 14 (clang 14 lacks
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

// Builds a descriptor for a case defined with HARNESS_CASE, naming the case's own source.
constexpr TestCase make_case(std::string_view name, void (*function)(), const CaseSource& source,
                             CaseKind kind = CaseKind::kUnit) {
  TestCase c = make_case(name, function, kind, source.file.data(), source.line);
  c.start_col = source.start_col;
  c.end_col = source.end_col;
  return c;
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

// Declares the case function `name` and `name_source`, its CaseSource (for a header).
#define HARNESS_DECLARE_CASE(name) \
  void name();                     \
  extern const ::harness::CaseSource name##_source

// Defines `name_source` and opens the definition of the case function, in place of `void name()`
// at the start of a line: HARNESS_CASE(name) { body }.
#define HARNESS_CASE(name)                                                    \
  constexpr ::harness::CaseSource name##_source{                              \
      __FILE__, __LINE__, ::harness::kCaseNameColumn,                         \
      ::harness::kCaseNameColumn + static_cast<unsigned>(sizeof(#name)) - 1}; \
  void name()

#endif  // HARNESS_TEST_CASE_H_
