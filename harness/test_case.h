// The descriptor of one case in a test executable's static table.
#ifndef HARNESS_TEST_CASE_H_
#define HARNESS_TEST_CASE_H_

#include <array>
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
  std::optional<std::string_view> ignore_message{};
  std::string_view source_file;
  unsigned start_line = 0;
  unsigned start_col = 0;
  unsigned end_line = 0;
  unsigned end_col = 0;
  ExpectedFailure should_fail{};
  bool ignored = false;
  bool compile_fail = false;
  bool no_run = false;
  CaseKind kind = CaseKind::kUnit;
  void (*function)() = nullptr;
  // Instead of `function`, for a case made from a row of a table: called with `row`.
  void (*row_function)(std::size_t row) = nullptr;
  std::size_t row = 0;
};

// A scope or a function's name as HARNESS_CASE sees them: characters held by value, so that they
// can be template arguments and the joined name can live in static storage at compile time.
template <std::size_t N>
struct FixedName {
  char text[N]{};
  // Implicit, so that a string literal can stand as a template argument.
  constexpr FixedName(const char (&chars)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
      text[i] = chars[i];
    }
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// The joined names are no other module's business. Hidden, they stay out of the dynamic symbol
// table that -rdynamic fills (one long mangled name per case), which the loader searches at
// start-up.
#if defined(__ELF__)
#define HARNESS_INTERNAL_DATA [[gnu::visibility("hidden")]]
#else
#define HARNESS_INTERNAL_DATA
#endif

// `Scope` followed by `Name`, one static array per case.
template <FixedName Scope, FixedName Name>
HARNESS_INTERNAL_DATA inline constexpr auto kScopedName = [] {
  constexpr std::string_view scope = Scope.view();
  constexpr std::string_view name = Name.view();
  std::array<char, scope.size() + name.size()> joined{};
  for (std::size_t i = 0; i < scope.size(); ++i) {
    joined[i] = scope[i];
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    joined[scope.size() + i] = name[i];
  }
  return joined;
}();

template <FixedName Scope, FixedName Name>
constexpr std::string_view scoped_name() {
  return {kScopedName<Scope, Name>.data(), kScopedName<Scope, Name>.size()};
}

// A case defined with HARNESS_CASE: called `name`, at the file, line and column where its
// function's name (`written`) stands. `macro` is where the compiler places the macro: g++ at the
// macro's first character, clang at the closing parenthesis after the name.
constexpr TestCase case_defined_at(std::string_view name, std::string_view written,
                                   void (*function)(), SourceLocation macro) {
  TestCase c;
  c.name = name;
  c.source_file = macro.file;
  c.start_line = macro.line;
  c.end_line = macro.line;
#if defined(__clang__)
  c.start_col = macro.column - static_cast<unsigned>(written.size());
#else
  c.start_col = macro.column + static_cast<unsigned>(sizeof("HARNESS_CASE(")) - 1;
#endif
  c.end_col = c.start_col + static_cast<unsigned>(written.size());
  c.function = function;
  return c;
}

// The name of a case made from a table row, and where that name is written: taken while the
// argument converts, so that the place is the argument's, not the call's. clang places it at the
// argument; g++ at the call's opening parenthesis, which stands just before it.
struct RowName {
  std::string_view text;
  SourceLocation where;

  // Implicit: a name written in the call converts, and that is when its place is taken.
  constexpr RowName(std::string_view name, SourceLocation at = SourceLocation::current())
      : text(name), where(at) {
#if !defined(__clang__)
    ++where.column;
#endif
  }
  // A name written as a literal: its text starts after the opening quote.
  constexpr RowName(const char* name, SourceLocation at = SourceLocation::current())
      : RowName(std::string_view(name), at) {
    ++where.column;
  }
};

// A case made from row `row` of a table: `function(row)` runs it. Its place is where its name is
// written in the call: the text of a literal, or the expression that gives it.
constexpr TestCase row_case(RowName name, void (*function)(std::size_t row), std::size_t row,
                            CaseKind kind = CaseKind::kUnit) {
  TestCase c;
  c.name = name.text;
  c.source_file = name.where.file;
  c.start_line = name.where.line;
  c.end_line = name.where.line;
  c.start_col = name.where.column;
  c.end_col = name.where.column + static_cast<unsigned>(name.text.size());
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

// `test_case` run only with --ignored or --include-ignored; `why` is shown beside it.
constexpr TestCase ignored(TestCase test_case, std::optional<std::string_view> why = std::nullopt) {
  test_case.ignored = true;
  test_case.ignore_message = why;
  return test_case;
}

}  // namespace harness

// No scope: a case is named after its function alone. A file whose names carry their module
// declares its own with HARNESS_CASE_SCOPE, which hides this one.
inline constexpr ::harness::FixedName harness_case_scope{""};

// Names every HARNESS_CASE that follows in this namespace `scope::function`, e.g.
// HARNESS_CASE_SCOPE(spool::tests) gives "spool::tests::<function>".
#define HARNESS_CASE_SCOPE(scope)                                      \
  [[maybe_unused]] constexpr ::harness::FixedName harness_case_scope { \
#scope "::"                                                        \
  }

// Declares the case function `name` and `name_case`, its descriptor (for a header).
#define HARNESS_DECLARE_CASE(name) \
  void name();                     \
  extern const ::harness::TestCase name##_case

// Opens the definition of the case function `name`, in place of `void name()`, and defines
// `name_case`, its descriptor: HARNESS_CASE(name) { body }. The case is named after the function
// (after the scope of HARNESS_CASE_SCOPE, if any) and placed where the name is written; write it
// as shown, without spaces inside the parentheses.
#define HARNESS_CASE(name)                                                                   \
  void name();                                                                               \
  constexpr ::harness::TestCase name##_case =                                                \
      ::harness::case_defined_at(::harness::scoped_name<harness_case_scope, #name>(), #name, \
                                 &name, ::harness::SourceLocation::current());               \
  void name()

#endif  // HARNESS_TEST_CASE_H_
