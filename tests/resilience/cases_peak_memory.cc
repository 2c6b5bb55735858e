// The peak memory the hostile rows hold `tovin` to must be `tovin`'s own, not the test program's:
// the same idle run measured before and after the test program grows by 200 MB must read alike.
#include <cstdlib>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "tests/resilience/resilience_cases.h"
#include "tests/resilience/resilience_run.h"

namespace resilience {
namespace {

constexpr std::size_t kGrowthBytes = std::size_t{200} * 1000 * 1000;
// Page-cache and allocator noise between two runs of the same program.
constexpr long kSameFigureKib = 4L * 1024;

}  // namespace

HARNESS_CASE(peak_memory_is_tovins_own) {
  const long small_kib = idle_run_peak_kib();
  // Every page written, so all of it is resident in the test program while `tovin` starts.
  std::vector<char> growth(kGrowthBytes, 'g');
  const long grown_kib = idle_run_peak_kib();
  HARNESS_CHECK_MSG(growth.back() == 'g', "the growth was not kept");
  HARNESS_CHECK_MSG(std::labs(grown_kib - small_kib) <= kSameFigureKib,
                    "an idle run's peak memory: {} KiB, then {} KiB with the test program 200 MB "
                    "larger (at most {} KiB apart)",
                    small_kib, grown_kib, kSameFigureKib);
}

}  // namespace resilience
