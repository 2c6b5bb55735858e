/*
 * Joins the modules' case tables into one vector, built on the first call and kept until the
 * program ends, so the returned span stays valid.
 */
#include "tovin/test_registry.h"

#include <vector>

namespace tovin::testing {

std::span<const harness::TestCase> all_cases() {
  static const std::vector<harness::TestCase> cases = [] {
    std::vector<harness::TestCase> all;
    for (std::span<const harness::TestCase> table :
         {changelog_cases(), cli_cases(), home_lock_cases(), hook_idle_cases(),
          hook_idle_process_cases(), hook_payload_cases(), perch_cases(), semver_cases(),
          sentinel_cases(), spool_cases(), version_changelog_cases()}) {
      // Cases are copied, keeping the order of the tables.
      all.insert(all.end(), table.begin(), table.end());
    }
    return all;
  }();
  return cases;
}

}  // namespace tovin::testing
