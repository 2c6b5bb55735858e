#include "tests/resilience/starting_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "harness/check.h"

namespace resilience {
namespace {

// $0 is the gate, $1 the arrivals FIFO, the rest the held command. The gate is opened before the
// arrival is told, so no run can still be opening it when the gate closes.
constexpr const char* kHoldScript =
    "exec 3<\"$0\" || exit 125; printf . >>\"$1\" || exit 125; read -r _ <&3; exec 3<&-; "
    "shift; exec \"$@\"";

base::UniqueFd fifo(const std::filesystem::path& path) {
  HARNESS_CHECK_MSG(::mkfifo(path.c_str(), 0600) == 0, "cannot make the FIFO {}: {}", path.string(),
                    std::strerror(errno));
  base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  HARNESS_CHECK_MSG(fd.valid(), "cannot open the FIFO {}: {}", path.string(), std::strerror(errno));
  return fd;
}

}  // namespace

StartingGate::StartingGate()
    : dir_(testkit::temp_dir_for_case("tovin_resilience-gate-")),
      gate_(fifo(dir_.path() / "gate")),
      arrivals_(fifo(dir_.path() / "arrivals")) {}

support::Command StartingGate::held(const support::Command& command) const {
  return command.behind({"/bin/sh", "-c", kHoldScript, (dir_.path() / "gate").string(),
                         (dir_.path() / "arrivals").string()});
}

void StartingGate::open_when_arrived(int count, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int arrived = 0;
  while (arrived < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    HARNESS_CHECK_MSG(left.count() > 0, "only {} of {} runs reached the starting gate within {} s",
                      arrived, count,
                      std::chrono::duration_cast<std::chrono::seconds>(limit).count());
    pollfd watched{arrivals_.get(), POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
      continue;  // interrupted, or the time is up (checked above)
    }
    std::array<char, 64> marks{};
    const ssize_t got = ::read(arrivals_.get(), marks.data(), marks.size());
    if (got > 0) {
      arrived += static_cast<int>(got);
    }
  }
  gate_.reset();
}

}  // namespace resilience
