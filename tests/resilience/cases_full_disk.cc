// The home, then the perches, on a full file system: a small tmpfs mounted in a user and mount
// namespace of its own, so no privilege is needed and nothing outlives the case. While full there
// may be no notice or one, never two; once there is room, exactly one.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "harness/harness.h"
#include "testkit/files.h"
#include "testkit/own_executable.h"
#include "testkit/spool_probe.h"
#include "testkit/text.h"
#include "tests/cases.h"
#include "tests/resilience/resilience_cases.h"
#include "tests/resilience/resilience_run.h"
#include "tests/support/changelog_fixture.h"
#include "tests/support/perch_fixture.h"
#include "tests/support/sandbox.h"
#include "tests/support/sentinel.h"
#include "utf8/utf8.h"

namespace resilience {
namespace {

namespace fs = std::filesystem;

// Set on the copy of this program that runs inside the namespace: "home" or "perches".
constexpr const char* kSideVariable = "TOVIN_RESILIENCE_FULL_DISK";
constexpr std::string_view kFiller = "filler";

// Fills the file system under `dir` to the last byte.
void fill(const fs::path& dir) {
  const base::UniqueFd fd(::open((dir / kFiller).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
  if (fd.get() < 0) {
    throw std::runtime_error(fmt::format("cannot create the filler: {}", std::strerror(errno)));
  }
  const std::string block(4096, 'x');
  for (std::size_t size = block.size(); size > 0;) {
    const ssize_t written = ::write(fd.get(), block.data(), size);
    if (written < 0) {
      if (errno == ENOSPC) {
        size /= 2;  // down to the last byte
        continue;
      }
      throw std::runtime_error(fmt::format("filling: {}", std::strerror(errno)));
    }
  }
}

// One undisturbed run inside the namespace: bounded, exit 0, nothing on stdout.
void run_idle(const fs::path& home, const std::string& what) {
  support::Command command = support::hook_idle_command(home, cases::kRunningVersion);
  command.payload(std::string(support::kSessionPayload)).deadline(kRunLimit);
  const support::Output output = support::run_or_fail(command, support::kHookIdleLabel);
  HARNESS_CHECK_MSG(!output.timed_out, "{}: still running after the limit", what);
  HARNESS_CHECK_MSG(output.status.success(), "{}: exit {}; stderr: {}", what,
                    harness::debug_form(output.status), output.stderr_bytes);
  const std::string decoded = utf8::decode_lossy(output.stdout_bytes);
  HARNESS_CHECK_MSG(testkit::strip_white_space(decoded).empty(), "{}: printed on stdout: {}", what,
                    decoded);
}

// The side inside the namespace: `home` is an empty directory of the case's sandbox.
void full_disk_side(std::string_view mode, const fs::path& home) {
  const fs::path disk = mode == "home" ? home : home / "tovinery";
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0) {
    throw std::runtime_error(
        fmt::format("cannot mount a tmpfs on {}: {}", disk.string(), std::strerror(errno)));
  }
  support::make_perch(home, cases::kSelfPerch);
  support::write_changelog(home);
  support::write_sentinel(home, "1.10.9");
  fill(disk);

  for (int moment = 1; moment <= 3; ++moment) {
    const std::string what = fmt::format("{} full, idle moment {}", mode, moment);
    run_idle(home, what);
    const std::int64_t rows = testkit::version_change_count(home, cases::kSelfPerch);
    HARNESS_CHECK_MSG(rows <= 1, "{}: {} version-change rows, never more than 1", what, rows);
  }
  fs::remove(disk / kFiller);
  for (int moment = 1; moment <= 2; ++moment) {
    run_idle(home, fmt::format("{} with room again, idle moment {}", mode, moment));
  }
  const std::int64_t rows = testkit::version_change_count(home, cases::kSelfPerch);
  HARNESS_CHECK_MSG(rows == 1, "{} with room again: {} version-change rows, expected exactly 1",
                    mode, rows);
  HARNESS_CHECK_MSG(sentinel_holds_running_version(home),
                    "{} with room again: the sentinel does not hold {}: {}", mode,
                    cases::kRunningVersion, support::read_sentinel(home).value_or("(unreadable)"));
}

}  // namespace

int run_namespace_side_if_asked(int argc, char** argv) {
  const char* mode = std::getenv(kSideVariable);  // NOLINT(concurrency-mt-unsafe): read at start
  if (mode == nullptr) {
    return -1;
  }
  if (argc != 2) {
    std::cerr << "full disk: the namespace side takes the home directory\n";
    return 2;
  }
  try {
    full_disk_side(mode, argv[1]);
    return 0;
  } catch (const std::exception& failure) {
    std::cerr << "full disk: " << failure.what() << '\n';
    return 1;
  }
}

HARNESS_CASE(full_disk_never_gives_two_notices) {
  const std::unique_lock<std::mutex> lock = cases::ENV_LOCK.acquire();
  for (const std::string_view mode : {"home", "perches"}) {
    const support::Sandbox sandbox;
    const fs::path home = sandbox.path() / "home";
    fs::create_directory(home);
    support::Command side({"unshare", "--user", "--map-root-user", "--mount", "--",
                           testkit::own_executable().string(), home.string()});
    side.set_env(kSideVariable, std::string(mode)).deadline(kRunLimit * 8);
    const support::Output output = support::run_or_fail(side, "the full-disk side");
    HARNESS_CHECK_MSG(!output.timed_out, "{} full: the side did not end", mode);
    if (output.status.success()) {
      continue;
    }
    const std::string said = utf8::decode_lossy(output.stderr_bytes);
    HARNESS_CHECK_MSG(said.starts_with("full disk: "),
                      "this machine forbids user and mount namespaces, so the full-disk case "
                      "cannot run here (unshare exit {}): {}",
                      harness::debug_form(output.status), said);
    harness::fail(std::string(testkit::strip_white_space(said)));
  }
}

}  // namespace resilience
