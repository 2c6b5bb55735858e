// version_changelog_support_test: the fixture layer, child runs and probes on their own.
#include "harness/harness.h"
#include "testkit/stop_signals.h"
#include "tests/support/support_test_tables.h"

int main(int argc, char** argv) {
  // Called before the tables run, so that it is in effect for the first case already.
  testkit::end_cleanly_on_stop_signals();
  using namespace support_test;
  // The `#ifndef` below mirrors the one in support_test_tables.h, where those three tables are
  // declared for other platforms only. The runner's result becomes the exit status.
  return harness::run_static_tables(argc, argv,
                                    {
                                        env_guard_tests(),
                                        fixtures_tests(),
                                        registry_tests(),
                                        sandbox_tests(),
                                        tovin_locate_tests(),
#ifndef _WIN32
                                        perch_sweep_tests(),
                                        replay_script_tests(),
                                        tovin_command_tests(),
#endif
                                    });
}
