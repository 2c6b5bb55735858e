// The stand-in's faults for harsher runs do the harm they name: each row lays the same home, runs
// the same hook-idle moments and counts the same notices, once without a fault (tovin survives it)
// and once with it. A fault that silently stopped working (a fault point renamed or retyped in
// tovin) fails here rather than in some later attack on the stand-in.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/unique_fd.h"
#include "harness/harness.h"
#include "testkit/command.h"
#include "testkit/own_executable.h"
#include "testkit/spool_probe.h"
#include "tests/faults/fault.h"
#include "tests/faults/faults_test_tables.h"
#include "tests/support/sandbox.h"
#include "tovin/atomic_file.h"
#include "tovin/home_lock.h"
#include "tovin/notice_block.h"
#include "tovin/notice_intent.h"
#include "tovin/perch.h"
#include "tovin/semver.h"
#include "tovin/sentinel.h"
#include "tovin/spool.h"

namespace faults_test {
namespace harsh_faults_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using faults::Fault;

constexpr std::string_view kPerch = "p1";
constexpr std::string_view kStored = "1.10.9";
constexpr std::string_view kRunning = "1.10.10";

tovin::semver::Version version(std::string_view text) {
  return harness::value_of(tovin::semver::parse(text));
}

fs::path perch_dir(const fs::path& home) {
  return tovin::perch::perches_dir(home) / kPerch;
}

// One perch for session s1, and the sentinel at the stored version: an upgrade waits.
void lay_upgrade(const fs::path& home) {
  fs::create_directories(perch_dir(home));
  HARNESS_CHECK(tovin::replace_file_atomically(perch_dir(home) / tovin::perch::kRecordFileName,
                                               R"({"session_id":"s1"})")
                    .is_ok());
  HARNESS_CHECK(tovin::sentinel::write(home, version(kStored)).is_ok());
}

testkit::Output hook_idle(const fs::path& home, Fault fault,
                          std::chrono::milliseconds deadline = 30s) {
  testkit::Result<testkit::Output> run =
      testkit::Command({testkit::sibling_executable("faulty_tovin").string(), "hook-idle"})
          .set_env("XAV_HOME", home.string())
          .set_env("XAV_PLUGIN_ROOT", home.string())
          .set_env("XAV_OVERRIDE_PKG_VERSION", std::string(kRunning))
          .remove_env("TOVIN_ECHO_COMMUNE")
          .set_env(faults::kFaultVariable, std::string(faults::fault_name(fault)))
          .payload(R"({"session_id":"s1"})")
          .deadline(deadline)
          .run();
  HARNESS_CHECK_MSG(run.ok(), "cannot run faulty_tovin");
  return run.value();
}

std::int64_t notices(const fs::path& home) {
  return testkit::version_change_count(home, kPerch);
}

HARNESS_CASE_SCOPE(harsh_faults);

HARNESS_CASE(sentinel_before_row_loses_a_notice_whose_insert_failed) {
  constexpr std::pair<Fault, int> kRows[] = {{Fault::kNone, 1}, {Fault::kSentinelBeforeRow, 0}};
  for (const auto& [fault, expected] : kRows) {
    const support::Sandbox sandbox;
    const fs::path& home = sandbox.path();
    lay_upgrade(home);
    const fs::path spool = perch_dir(home) / tovin::perch::kSpoolFileName;
    fs::create_directory(spool);  // the insert fails
    hook_idle(home, fault);
    fs::remove(spool);
    hook_idle(home, fault);
    hook_idle(home, fault);
    HARNESS_CHECK_EQ(notices(home), expected, "notices with fault {}", faults::fault_name(fault));
  }
}

HARNESS_CASE(insert_retried_gives_a_half_done_notice_twice) {
  constexpr std::pair<Fault, int> kRows[] = {{Fault::kNone, 1}, {Fault::kInsertRetried, 2}};
  for (const auto& [fault, expected] : kRows) {
    const support::Sandbox sandbox;
    const fs::path& home = sandbox.path();
    lay_upgrade(home);
    // What a run killed after its row was committed leaves: the intent, the row, the old sentinel.
    const tovin::notice_intent::Intent intent{tovin::notice_intent::new_id(), version(kStored),
                                              version(kRunning), std::string(kPerch)};
    HARNESS_CHECK(
        tovin::notice_intent::write(home, intent, std::chrono::system_clock::now()).is_ok());
    HARNESS_CHECK(tovin::spool::append_message(perch_dir(home) / tovin::perch::kSpoolFileName,
                                               tovin::notice_block::kFromId, "notice",
                                               tovin::spool::kBusyTimeout, intent.id)
                      .is_ok());
    hook_idle(home, fault);
    hook_idle(home, fault);
    HARNESS_CHECK_EQ(notices(home), expected, "notices with fault {}", faults::fault_name(fault));
  }
}

HARNESS_CASE(blocking_read_waits_on_a_fifo_in_the_sentinels_place) {
  constexpr std::pair<Fault, bool> kRows[] = {
      {Fault::kNone, false}, {Fault::kBlockingRead, true}, {Fault::kFifoWaitedOn, true}};
  for (const auto& [fault, waits] : kRows) {
    const support::Sandbox sandbox;
    const fs::path& home = sandbox.path();
    lay_upgrade(home);
    const fs::path sentinel = tovin::sentinel::path_in(home);
    fs::remove(sentinel);
    HARNESS_CHECK(::mkfifo(sentinel.c_str(), 0600) == 0);
    const testkit::Output output = hook_idle(home, fault, 3s);
    HARNESS_CHECK_EQ(output.timed_out, waits, "waiting with fault {}", faults::fault_name(fault));
  }
}

HARNESS_CASE(home_lock_skipped_acts_while_another_run_holds_the_lock) {
  // A run that holds the lock for longer than the hook waits: a locking tovin gives up silently,
  // one without the lock delivers beside it.
  constexpr std::pair<Fault, int> kRows[] = {
      {Fault::kNone, 0}, {Fault::kHomeLockSkipped, 1}, {Fault::kStderrFloodWithoutLock, 1}};
  for (const auto& [fault, expected] : kRows) {
    const support::Sandbox sandbox;
    const fs::path& home = sandbox.path();
    lay_upgrade(home);
    const fs::path lock_path = home / tovin::kHomeLockFileName;
    const base::UniqueFd lock(
        ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(0600)));
    HARNESS_CHECK(static_cast<bool>(lock) && ::flock(lock.get(), LOCK_EX) == 0);
    hook_idle(home, fault);
    HARNESS_CHECK_EQ(notices(home), expected, "notices with fault {}", faults::fault_name(fault));
  }
}

constexpr harness::TestCase kCases[] = {
    harness::integration(sentinel_before_row_loses_a_notice_whose_insert_failed_case),
    harness::integration(insert_retried_gives_a_half_done_notice_twice_case),
    harness::integration(blocking_read_waits_on_a_fifo_in_the_sentinels_place_case),
    harness::integration(home_lock_skipped_acts_while_another_run_holds_the_lock_case),
};

}  // namespace
}  // namespace harsh_faults_test

std::span<const harness::TestCase> harsh_faults_tests() {
  return harsh_faults_test::kCases;
}

}  // namespace faults_test
