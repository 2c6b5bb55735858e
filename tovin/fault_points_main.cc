// `tovin_fault_points`: tovin built from the same library with its fault points armed, for tests
// only. TOVIN_KILL_AT=<point> or <point>#<n> kills the process with SIGKILL the first (or n-th)
// time it reaches that point, exactly as a crash or an impatient host would.
#include <signal.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tovin/cli.h"
#include "tovin/env.h"
#include "tovin/fault_point.h"

namespace {

std::string kill_point;      // empty: never kill
unsigned kill_at_visit = 1;  // which visit of the point kills
unsigned visits = 0;

tovin::FaultAction kill_when_reached(std::string_view point, tovin::FaultSubject /*subject*/) {
  if (point == kill_point && ++visits == kill_at_visit) {
    ::raise(SIGKILL);
  }
  return tovin::FaultAction::kProceed;
}

void arm_from_environment() {
  const char* kill_at = std::getenv("TOVIN_KILL_AT");  // NOLINT(concurrency-mt-unsafe): start-up
  if (kill_at == nullptr || *kill_at == '\0') {
    return;
  }
  const std::string_view text(kill_at);
  const std::size_t hash = text.find('#');
  kill_point = std::string(text.substr(0, hash));
  if (hash != std::string_view::npos) {
    const std::string_view count = text.substr(hash + 1);
    std::from_chars(count.data(), count.data() + count.size(), kill_at_visit);
  }
  tovin::set_fault_point_handler(&kill_when_reached);
}

}  // namespace

int main(int argc, char** argv) {
  arm_from_environment();
  return tovin::env::start(argc, argv, &tovin::cli::run_process);
}
