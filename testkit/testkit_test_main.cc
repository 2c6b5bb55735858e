// testkit_test: the kit's own cases.
#include <vector>

#include "harness/harness.h"
#include "testkit/stop_signals.h"
#include "testkit/testkit_test_tables.h"

namespace testkit_test {

harness::ProcessLock ENV_LOCK;  // NOLINT(readability-identifier-naming)

}  // namespace testkit_test

int main(int argc, char** argv) {
  testkit::end_cleanly_on_stop_signals();
  std::vector<harness::TestCase> cases;
  for (const auto& table : {testkit_test::command_tests(), testkit_test::temp_dir_tests(),
                            testkit_test::text_tests()}) {
    cases.insert(cases.end(), table.begin(), table.end());
  }
  return harness::run_static_table(argc, argv, cases);
}
