// Nothing in place of a file may make hook-idle wait: a FIFO without a writer, a directory and a
// link to /dev/zero stand in turn where it reads the sentinel, the session's and another perch's
// record, the changelog, the spool and the spool's journal. No thread of the run may sleep in an
// open, a read or a poll of the obstacle (it is watched while it runs, not timed); each run exits
// 0 and prints nothing; with the obstacle gone, the next idle moment gives the notice once.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "harness/harness.h"
#include "testkit/spool_probe.h"
#include "tests/case_frame.h"
#include "tests/cases.h"
#include "tests/resilience/resilience_cases.h"
#include "tests/resilience/resilience_run.h"
#include "tests/resilience/watched_run.h"
#include "tests/scene.h"
#include "tests/support/changelog_fixture.h"
#include "tests/support/perch_fixture.h"
#include "tests/support/sentinel.h"

namespace resilience {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOtherPerch = "other-tovin";
constexpr support::PerchRecord kOtherRecord{"listen", "other-session", "listener"};

enum class Obstacle { kFifo, kDirectory, kLinkToDevZero };

std::string_view obstacle_name(Obstacle obstacle) {
  switch (obstacle) {
    case Obstacle::kFifo:
      return "a FIFO with no writer";
    case Obstacle::kDirectory:
      return "a directory";
    case Obstacle::kLinkToDevZero:
      return "a link to /dev/zero";
  }
  return "?";
}

void place(Obstacle obstacle, const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
  switch (obstacle) {
    case Obstacle::kFifo:
      HARNESS_CHECK_MSG(::mkfifo(path.c_str(), 0600) == 0, "mkfifo {}", path.string());
      return;
    case Obstacle::kDirectory:
      fs::create_directory(path);
      return;
    case Obstacle::kLinkToDevZero:
      fs::create_symlink("/dev/zero", path);
      return;
  }
}

// A contract path, and how to put back what a scene has there once the obstacle is gone.
struct ReadPath {
  std::string_view name;
  fs::path (*path)(const fs::path& home);
  void (*restore)(const fs::path& home);
};

const ReadPath kReadPaths[] = {
    {"the sentinel", &support::sentinel_path,
     [](const fs::path& home) { support::write_sentinel(home, "1.10.9"); }},
    {"the session's info.json",
     [](const fs::path& home) { return support::perch_dir(home, cases::kSelfPerch) / "info.json"; },
     [](const fs::path& home) { support::make_perch(home, cases::kSelfPerch); }},
    {"another perch's info.json",
     [](const fs::path& home) { return support::perch_dir(home, kOtherPerch) / "info.json"; },
     [](const fs::path& home) { support::lay_perch(home, kOtherPerch, kOtherRecord); }},
    {"CHANGELOG.md", [](const fs::path& home) { return home / "CHANGELOG.md"; },
     [](const fs::path& home) { support::write_changelog(home); }},
    {"spool.db", [](const fs::path& home) { return testkit::spool_path(home, cases::kSelfPerch); },
     [](const fs::path& /*home*/) {}},
    {"spool.db-journal",
     [](const fs::path& home) {
       return fs::path(testkit::spool_path(home, cases::kSelfPerch).string() + "-journal");
     },
     [](const fs::path& /*home*/) {}},
};

}  // namespace

HARNESS_CASE(nothing_in_place_of_a_file_makes_it_wait) {
  for (const ReadPath& read_path : kReadPaths) {
    for (const Obstacle obstacle :
         {Obstacle::kFifo, Obstacle::kDirectory, Obstacle::kLinkToDevZero}) {
      const std::string what =
          fmt::format("{} in place of {}", obstacle_name(obstacle), read_path.name);
      // A spool with one notice in it already: the upgrade from 1.10.8, then the sentinel moved
      // back to 1.10.9 for the upgrade under test.
      const cases::CaseFrame frame{cases::Scene{.sentinel = cases::stored_version("1.10.8")}};
      const fs::path& home = frame.home();
      support::lay_perch(home, kOtherPerch, kOtherRecord);
      idle_moment(frame, support::kSessionPayload, what + ": the first upgrade");
      support::write_sentinel(home, "1.10.9");
      const fs::path target = read_path.path(home);
      const std::int64_t rows_before =
          read_path.name == "spool.db" ? 0 : testkit::version_change_count(home, cases::kSelfPerch);

      place(obstacle, target);
      const support::Output output = run_watched(frame, hook_idle(frame), target, what);
      HARNESS_CHECK_MSG(output.status.success(), "{}: exit {}; stderr: {}", what,
                        harness::debug_form(output.status), output.stderr_bytes);
      HARNESS_CHECK_MSG(stdout_text(output).empty(), "{}: printed on stdout: {}", what,
                        stdout_text(output));

      std::error_code ignored;
      fs::remove_all(target, ignored);
      read_path.restore(home);
      idle_moment(frame, support::kSessionPayload, what + ", then the obstacle gone");
      const std::int64_t rows = testkit::version_change_count(home, cases::kSelfPerch);
      HARNESS_CHECK_MSG(rows == rows_before + 1,
                        "{}, then the obstacle gone and one idle moment: {} new version-change "
                        "rows, expected exactly 1",
                        what, rows - rows_before);
      HARNESS_CHECK_MSG(sentinel_holds_running_version(home),
                        "{}, then the obstacle gone: the sentinel does not hold {}: {}", what,
                        cases::kRunningVersion,
                        support::read_sentinel(home).value_or("(unreadable)"));
    }
  }
}

}  // namespace resilience
