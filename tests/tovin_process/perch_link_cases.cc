// Runs of `tovin hook-idle` in a home where another hand puts a symbolic link in the perch's
// place: the session's rows go into the perch directory that was checked, or nowhere, never
// through the link into a directory elsewhere.
#include <fmt/core.h>
#include <fmt/ranges.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "testkit/files.h"
#include "testkit/spool_probe.h"
#include "tests/support/sentinel.h"
#include "tests/tovin_process/process_fixture.h"
#include "tests/tovin_process/tovin_process_cases.h"

namespace tovin_process {
namespace {

// A directory outside tovinery, holding a copy of the session's perch record: what a link in the
// perch's place would lead the spool into.
std::filesystem::path make_elsewhere(const Home& home) {
  std::filesystem::path elsewhere = home.path() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  std::filesystem::copy_file(home.perch_dir / "info.json", elsewhere / "info.json");
  return elsewhere;
}

std::string entries_of(const std::filesystem::path& dir) {
  return fmt::format("{}", fmt::join(testkit::list_dir(dir), " "));
}

HARNESS_CASE(a_perch_that_is_a_link_is_not_taken_and_says_so) {
  Home home("1.10.9");
  const std::filesystem::path elsewhere = make_elsewhere(home);
  std::filesystem::remove_all(home.perch_dir);
  std::filesystem::create_directory_symlink(elsewhere, home.perch_dir);
  const testkit::Output result = run(hook_idle_run(home.path(), "1.10.10", std::string(kPayload)));
  HARNESS_CHECK_EQ(result.status.code(), 0, "exit code; stderr: {}", result.stderr_bytes);
  HARNESS_CHECK_EQ(entries_of(elsewhere), std::string("info.json"), "the link's target");
  HARNESS_CHECK_MSG(result.stderr_bytes.find(home.perch_dir.string() + " is a symbolic link") !=
                        std::string::npos,
                    "stderr: {}", result.stderr_bytes);
}

// One thread swaps the perch directory for a link to `elsewhere` and back, as fast as it can
// with a breath between swaps, while runs that each have an upgrade to announce follow one
// another. Whatever moment a swap hits, `elsewhere` gets nothing.
HARNESS_CASE(a_perch_swapped_for_a_link_beside_runs_never_writes_elsewhere) {
  constexpr int kSwaps = 2000;
  Home home("1.10.9");
  const std::filesystem::path elsewhere = make_elsewhere(home);
  const std::filesystem::path away = home.perch_dir.string() + ".away";
  std::atomic<bool> swapping{true};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    std::error_code ec;
    for (int i = 0; i < kSwaps; ++i) {
      std::filesystem::rename(home.perch_dir, away, ec);
      std::filesystem::create_directory_symlink(elsewhere, home.perch_dir, ec);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      std::filesystem::remove(home.perch_dir, ec);
      std::filesystem::rename(away, home.perch_dir, ec);
      swaps.store(i + 1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    swapping.store(false);
  });
  const testkit::Command command = hook_idle_run(home.path(), "1.10.10", std::string(kPayload));
  int runs = 0;
  int failed_runs = 0;
  while (swapping.load()) {
    // Each run finds the older version again, so each has a notice to place.
    support::write_sentinel(home.path(), "1.10.9");
    const testkit::Output result = run(command);
    ++runs;
    failed_runs += result.status.code() == 0 ? 0 : 1;
  }
  swapper.join();
  HARNESS_CHECK_EQ(swaps.load(), kSwaps, "swaps made");
  HARNESS_CHECK_EQ(failed_runs, 0, "runs that did not exit 0, of {}", runs);
  HARNESS_CHECK_MSG(runs >= 10, "only {} runs beside the swaps", runs);
  HARNESS_CHECK_EQ(entries_of(elsewhere), std::string("info.json"),
                   "the link's target after {} swaps beside {} runs", kSwaps, runs);
  HARNESS_CHECK_MSG(std::filesystem::is_directory(std::filesystem::symlink_status(home.perch_dir)),
                    "perch restored");
  fmt::print(stderr,
             "{} swaps beside {} runs; {} version-change rows in the perch, none elsewhere\n",
             kSwaps, runs, testkit::version_change_count_in(home.spool()));
}

}  // namespace

std::span<const harness::TestCase> perch_link_cases() {
  static constexpr harness::TestCase kCases[] = {
      harness::integration(a_perch_that_is_a_link_is_not_taken_and_says_so_case),
      harness::integration(a_perch_swapped_for_a_link_beside_runs_never_writes_elsewhere_case),
  };
  return kCases;
}

}  // namespace tovin_process
