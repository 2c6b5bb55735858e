// version_changelog_support_test: the fixture layer, child runs and probes on their own.
#include <vector>

#include "harness/harness.h"
#include "tests/support/support_test_tables.h"

namespace support_test {

harness::ProcessLock ENV_LOCK;  // NOLINT(readability-identifier-naming)

}  // namespace support_test

int main(int argc, char** argv) {
  std::vector<harness::TestCase> cases;
  for (const auto& table :
       {support_test::child_process_tests(), support_test::env_guard_tests(),
        support_test::fixtures_tests(), support_test::output_text_tests(),
        support_test::perch_sweep_tests(), support_test::registry_tests(),
        support_test::sandbox_tests(), support_test::spool_probe_tests(),
        support_test::tovin_command_tests(), support_test::tovin_locate_tests()}) {
    cases.insert(cases.end(), table.begin(), table.end());
  }
  return harness::run_static_table(argc, argv, cases);
}
