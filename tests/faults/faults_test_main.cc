// version_changelog_faults_test: the stand-in's tampering and the report reading on their own.
#include <vector>

#include "harness/harness.h"
#include "tests/faults/faults_test_tables.h"

int main(int argc, char** argv) {
  std::vector<harness::TestCase> cases;
  for (const auto& table : {faults_test::faulty_output_tests(), faults_test::harness_report_tests(),
                            faults_test::message_pattern_tests()}) {
    cases.insert(cases.end(), table.begin(), table.end());
  }
  return harness::run_static_table(argc, argv, cases);
}
