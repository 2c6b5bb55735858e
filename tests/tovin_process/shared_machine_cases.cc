// Runs of the built `tovin hook-idle` on a machine as its users have it: other programs holding
// tovin's files open, a crowd of idle hooks at once, a home whose path is not ASCII (a Windows user
// name often is not). Each holds on every platform; each was a Windows trap first.
#include <fmt/ranges.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "testkit/spool_probe.h"
#include "testkit/system.h"
#include "tests/support/changelog_fixture.h"
#include "tests/support/perch_fixture.h"
#include "tests/support/sandbox.h"
#include "tests/support/sentinel.h"
#include "tests/support/tovin_command.h"
#include "tests/tovin_process/process_fixture.h"
#include "tests/tovin_process/tovin_process_cases.h"

namespace tovin_process {
namespace {

// Windows refuses to replace a file that another process holds open; POSIX replaces it anyway.
#ifdef _WIN32
constexpr bool kHeldFilesRefuseReplace = true;
#else
constexpr bool kHeldFilesRefuseReplace = false;
#endif

std::string sentinel_of(std::string_view version) {
  return fmt::format(R"({{"version":"{}"}})", version);
}

// The sentinel opened by this process as an ordinary reader opens a file (the C runtime shares it
// for reading and writing, not for deletion) while a tovin child replaces it.
HARNESS_CASE(a_sentinel_another_process_holds_gets_the_notice_once) {
  {
    // Let go while the child is busy with the row (its record of the pending notice is there,
    // and the sentinel is replaced right after the row commits). The spool is not watched: a
    // reader there would hold up the child's commit.
    Home home("1.10.9");
    auto holder =
        std::make_unique<std::ifstream>(support::sentinel_path(home.path()), std::ios::binary);
    HARNESS_CHECK(holder->is_open());
    testkit::Result<testkit::RunningChild> started =
        hook_idle_run(home.path(), "1.10.10", std::string(kPayload)).start();
    HARNESS_CHECK_MSG(started.ok(), "cannot start tovin");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::filesystem::path pending = home.path() / ".tovin-notice-intent.json";
    while (!std::filesystem::exists(pending) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    holder.reset();
    testkit::Result<testkit::Output> waited = started.value().wait();
    HARNESS_CHECK_MSG(waited.ok(), "cannot wait for tovin");
    const testkit::Output& result = waited.value();
    HARNESS_CHECK_EQ(result.status.code(), 0, "exit code, let go in time");
    HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout, let go in time");
    HARNESS_CHECK_EQ(result.stderr_bytes, std::string(), "stderr, let go in time");
    HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(sentinel_of("1.10.10")),
                     "sentinel, let go in time");
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1},
                     "rows, let go in time");
  }
  {
    // Held for the whole run: the notice is given and the version is recorded by the next run,
    // which does not give the notice again.
    Home home("1.10.9");
    auto holder =
        std::make_unique<std::ifstream>(support::sentinel_path(home.path()), std::ios::binary);
    HARNESS_CHECK(holder->is_open());
    const testkit::Output held = run(hook_idle_run(home.path(), "1.10.10", std::string(kPayload)));
    holder.reset();
    HARNESS_CHECK_EQ(held.status.code(), 0, "exit code while held; stderr: {}", held.stderr_bytes);
    HARNESS_CHECK_EQ(held.stdout_bytes, std::string(), "stdout while held");
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1},
                     "rows while held");
    if (kHeldFilesRefuseReplace) {
      HARNESS_CHECK_MSG(held.stderr_bytes.find("will be recorded later") != std::string::npos,
                        "stderr while held: {}", held.stderr_bytes);
      HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(sentinel_of("1.10.9")),
                       "sentinel while held");
    }
    const testkit::Output next = run(hook_idle_run(home.path(), "1.10.10", std::string(kPayload)));
    HARNESS_CHECK_EQ(next.status.code(), 0, "exit code of the next run");
    HARNESS_CHECK_EQ(next.stderr_bytes, std::string(), "stderr of the next run");
    HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(sentinel_of("1.10.10")),
                     "sentinel after the next run");
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1},
                     "rows after the next run");
  }
}

// 64 hooks started together for each of two upgrades in a row: the home lock and the spool let
// exactly one of each crowd give its notice.
HARNESS_CASE(a_crowd_of_64_hooks_gives_one_notice_per_upgrade) {
  constexpr int kProcesses = 64;
  Home home("1.10.9");
  const std::string_view upgrades[] = {"1.10.10", "1.11.0"};
  std::int64_t expected_rows = 0;
  for (const std::string_view running : upgrades) {
    const testkit::Command command = hook_idle_run(home.path(), running, std::string(kPayload));
    for (const testkit::Output& result : run_at_once(command, kProcesses)) {
      HARNESS_CHECK_EQ(result.status.code(), 0, "exit code at {}; stderr: {}", running,
                       result.stderr_bytes);
      HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout at {}", running);
    }
    ++expected_rows;
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), expected_rows,
                     "rows after the crowd at {}", running);
    HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(sentinel_of(running)),
                     "sentinel after the crowd at {}", running);
  }
  const std::string body = harness::value_of(testkit::latest_version_change_body_in(home.spool()));
  HARNESS_CHECK_MSG(body.find("<old>1.10.10</old>") != std::string::npos &&
                        body.find("<new>1.11.0</new>") != std::string::npos,
                    "newest notice: {}", body);
}

// A home (and plugin root) below a directory named in several scripts, with a perch whose name is
// not ASCII either: the notice, the equal path and a reminder all work there.
HARNESS_CASE(a_home_whose_path_is_not_ascii_works_end_to_end) {
  const support::Sandbox sandbox;
  const std::filesystem::path home = sandbox.path() / testkit::sys::path_from_utf8(
                                                          "Zo\xC3\xAB \xE7\x94\xA8\xE6\x88\xB7 "
                                                          "\xD0\x9F\xD0\xB5\xD1\x82\xD1\x8F");
  std::filesystem::create_directories(home);
  const std::string perch_name =
      "tovin-\xC4\x89"
      "ambro";  // tovin-ĉambro
  support::make_perch(home, perch_name);
  support::write_changelog(home);
  support::write_sentinel(home, "1.10.9");
  const std::filesystem::path spool = support::perch_dir(home, perch_name) / "spool.db";

  const testkit::Output emitted = run(hook_idle_run(home, "1.10.10", std::string(kPayload)));
  HARNESS_CHECK_EQ(emitted.status.code(), 0, "exit code of the upgrade");
  HARNESS_CHECK_EQ(emitted.stdout_bytes, std::string(), "stdout of the upgrade");
  HARNESS_CHECK_EQ(emitted.stderr_bytes, std::string(), "stderr of the upgrade");
  HARNESS_CHECK_EQ(testkit::version_change_count_in(spool), std::int64_t{1},
                   "rows after the upgrade");
  const std::string body = harness::value_of(testkit::latest_version_change_body_in(spool));
  HARNESS_CHECK_MSG(body.find("<old>1.10.9</old>") != std::string::npos &&
                        body.find("<step_count>1</step_count>") != std::string::npos,
                    "notice: {}", body);
  HARNESS_CHECK_EQ(support::read_sentinel(home), std::optional<std::string>(sentinel_of("1.10.10")),
                   "sentinel after the upgrade");

  const testkit::Output equal = run(hook_idle_run(home, "1.10.10", std::string(kPayload)));
  HARNESS_CHECK_EQ(equal.status.code(), 0, "exit code at equal versions");
  HARNESS_CHECK_EQ(equal.stderr_bytes, std::string(), "stderr at equal versions");
  HARNESS_CHECK_EQ(testkit::version_change_count_in(spool), std::int64_t{1},
                   "rows at equal versions");

  const testkit::Output reminded = run(support::version_remind_command(home, "1.10.9"));
  HARNESS_CHECK_EQ(reminded.status.code(), 0, "exit code of the reminder; stderr: {}",
                   reminded.stderr_bytes);
  HARNESS_CHECK_EQ(support::read_sentinel(home), std::optional<std::string>(sentinel_of("1.10.9")),
                   "sentinel after the reminder");
  const testkit::Output again = run(hook_idle_run(home, "1.10.10", std::string(kPayload)));
  HARNESS_CHECK_EQ(again.status.code(), 0, "exit code after the reminder");
  HARNESS_CHECK_EQ(testkit::version_change_count_in(spool), std::int64_t{2},
                   "rows after the reminder");
}

}  // namespace

std::span<const harness::TestCase> shared_machine_cases() {
  static constexpr harness::TestCase kCases[] = {
      harness::integration(a_sentinel_another_process_holds_gets_the_notice_once_case),
      harness::integration(a_crowd_of_64_hooks_gives_one_notice_per_upgrade_case),
      harness::integration(a_home_whose_path_is_not_ascii_works_end_to_end_case),
  };
  return kCases;
}

}  // namespace tovin_process
