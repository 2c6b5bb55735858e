// version_changelog_faults_test: the stand-in's tampering, its faults for harsher runs and the
// report reading on their own.
#include "harness/harness.h"
#include "tests/faults/faults_test_tables.h"

int main(int argc, char** argv) {
  using namespace faults_test;
  return harness::run_static_tables(argc, argv,
                                    {faulty_output_tests(), harsh_faults_tests(),
                                     harness_report_tests(), message_pattern_tests()});
}
