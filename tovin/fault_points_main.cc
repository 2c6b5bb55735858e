// `tovin_fault_points`: tovin built from the same library with its fault points armed, for tests
// only. TOVIN_KILL_AT=<point> or <point>#<n> ends the process at once (SIGKILL; TerminateProcess on
// Windows) the first (or n-th) time it reaches that point, exactly as a crash or an impatient host
// would.
#include <charconv>
#include <optional>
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
    tovin::env::end_now();
  }
  return tovin::FaultAction::kProceed;
}

void arm_from_environment() {
  const std::optional<std::string> kill_at = tovin::env::variable("TOVIN_KILL_AT");
  if (!kill_at || kill_at->empty()) {
    return;
  }
  const std::string_view text(*kill_at);
  const std::size_t hash = text.find('#');
  kill_point = std::string(text.substr(0, hash));
  if (hash != std::string_view::npos) {
    const std::string_view count = text.substr(hash + 1);
    std::from_chars(count.data(), count.data() + count.size(), kill_at_visit);
  }
  tovin::set_fault_point_handler(&kill_when_reached);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  arm_from_environment();
  return tovin::env::start(argc, argv, &tovin::cli::run_process);
}
