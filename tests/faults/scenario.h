// One fault scenario: the stand-in's fault, the cases of `version_changelog` run against it, and
// what each of them must report.
#ifndef TESTS_FAULTS_SCENARIO_H_
#define TESTS_FAULTS_SCENARIO_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/faults/fault.h"

namespace faults {

enum class Outcome {
  kPasses,
  kFailsWith,          // the failure message is exactly `message`
  kFailsStartingWith,  // the failure message begins with `message`
};

// `message` may hold "{sandbox}" for the case's sandbox directory (see message_pattern.h).
struct CaseExpectation {
  std::string case_name;
  Outcome outcome = Outcome::kPasses;
  std::string message;
};

CaseExpectation passes(std::string_view case_name);
CaseExpectation fails_with(std::string_view case_name, std::string message);
CaseExpectation fails_starting_with(std::string_view case_name, std::string message);

enum class Kind {
  kFaultCaught,  // a fault the cases must flag
  kNoFault,      // behaviour the cases must accept
  kFaultUnseen,  // a fault the cases have no means to see; kept here so the gap stays visible
};

enum class Launch {
  kStandIn,            // the stand-in, published as the program under test
  kMissingExecutable,  // a published path where no file is
};

// The TMPDIR the test program is started with.
enum class TempRoot {
  kPrivate,     // a directory of the scenario's own, which must be empty after the run
  kSetButEmpty  // TMPDIR set to nothing: the sandboxes go to /tmp and must be gone after the run
};

// The reference copy of the block in the working directory the test program is started in.
enum class ReferenceCopy {
  kAbsent,
  kPaddedWithWhiteSpace,  // the committed copy with white space added at both ends
  kChangedInside,         // the committed copy with one word changed inside
  kNotUtf8,               // the committed copy with a byte that is not UTF-8 inside
};

struct Scenario {
  std::string name;
  Kind kind = Kind::kFaultCaught;
  Fault fault = Fault::kNone;
  // The cases run, each named with --exact. Empty when `every_case` is set.
  std::vector<CaseExpectation> cases;
  // Instead of `cases`: every case of the program, unfiltered, held to this (its case_name unused).
  std::optional<CaseExpectation> every_case;
  Launch launch = Launch::kStandIn;
  ReferenceCopy reference = ReferenceCopy::kAbsent;
  TempRoot temp_root = TempRoot::kPrivate;
  // Whole lines the report must hold (the run shows passing cases' output too when set).
  std::vector<std::string> lines_expected;
  // Texts the report must not hold anywhere.
  std::vector<std::string> texts_forbidden;
};

// The table, in a fixed order.
const std::vector<Scenario>& fault_scenarios();

}  // namespace faults

#endif  // TESTS_FAULTS_SCENARIO_H_
