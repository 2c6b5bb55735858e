// A home whose path is longer than the system takes in one call: tovin reaches it a directory at
// a time and gives its notice there as anywhere else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "harness/harness.h"
#include "testkit/spool_probe.h"
#include "tests/tovin_process/process_fixture.h"
#include "tests/tovin_process/tovin_process_cases.h"

namespace tovin_process {
namespace {

// The entries of a home that `Home` lays out.
constexpr const char* kHomeEntries[] = {"tovinery", "CHANGELOG.md", "last-seen-version.json"};

// Moves each of `kHomeEntries` from the directory `from` to the directory `to`.
void move_home(int from, int to) {
  for (const char* name : kHomeEntries) {
    HARNESS_CHECK_MSG(::renameat(from, name, to, name) == 0, "cannot move {}: {}", name,
                      std::strerror(errno));
  }
}

HARNESS_CASE(a_home_longer_than_path_max_gets_its_notice) {
  Home home("1.10.9");
  const std::string step(200, 'd');
  base::UniqueFd top(::open(home.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  HARNESS_CHECK_MSG(top.get() >= 0, "cannot open the sandbox: {}", std::strerror(errno));
  // Held one below the other, since none past the first few can be named by its path.
  std::vector<base::UniqueFd> chain;
  std::filesystem::path deep = home.path();
  int parent = top.get();
  while (deep.native().size() <= PATH_MAX + 200) {
    HARNESS_CHECK_MSG(::mkdirat(parent, step.c_str(), 0700) == 0, "mkdirat: {}",
                      std::strerror(errno));
    chain.emplace_back(::openat(parent, step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    HARNESS_CHECK_MSG(chain.back().get() >= 0, "openat: {}", std::strerror(errno));
    parent = chain.back().get();
    deep /= step;
  }
  move_home(top.get(), parent);
  const testkit::Output result = run(hook_idle_run(deep, "1.10.10", std::string(kPayload)));
  move_home(parent, top.get());  // back where the spool can be read by its path
  HARNESS_CHECK_EQ(result.status.code(), 0, "exit code; stderr: {}", result.stderr_bytes);
  HARNESS_CHECK_EQ(result.stderr_bytes, std::string(), "stderr");
  HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1},
                   "version-change rows in a home of {} bytes", deep.native().size());
  HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                   "sentinel");
}

}  // namespace

std::span<const harness::TestCase> long_home_cases() {
  static constexpr harness::TestCase kCases[] = {
      harness::integration(a_home_longer_than_path_max_gets_its_notice_case),
  };
  return kCases;
}

}  // namespace tovin_process
