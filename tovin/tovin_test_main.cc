// tovin_test: tovin's modules on their own.
#include "harness/harness.h"
#include "testkit/stop_signals.h"
#include "tovin/test_registry.h"

int main(int argc, char** argv) {
  // Called before the tables run, so that it already applies during the first case.
  testkit::end_cleanly_on_stop_signals();
  using namespace tovin::testing;
  // The runner's result becomes the exit status, which is how a caller learns the outcome.
  return harness::run_static_tables(
      argc, argv,
      {atomic_file_cases(), changelog_cases(), env_cases(), environment_cases(), home_lock_cases(),
       hook_idle_cases(), hook_payload_cases(), json_object_cases(), perch_cases(), semver_cases(),
       sentinel_cases(), spool_cases(), table_sample_cases(), notice_block_cases()});
}
