// Runs of the built `tovin hook-idle` as a child: what a host sees on every path.
#include <fcntl.h>
#include <fmt/ranges.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "harness/harness.h"
#include "testkit/changelog_texts.h"
#include "testkit/files.h"
#include "testkit/spool_probe.h"
#include "testkit/sqlite_handle.h"
#include "tests/support/perch_fixture.h"
#include "tests/support/sandbox.h"
#include "tests/tovin_process/process_fixture.h"
#include "tests/tovin_process/tovin_process_cases.h"

namespace tovin_process {
namespace {

size_t count_lines(std::string_view text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

HARNESS_CASE(bad_payloads_and_broken_homes_stay_silent) {
  enum class Breakage { kNone, kCorruptRecord, kPerchesDirIsFile, kMissingHome, kNoHomeVars };
  struct Case {
    std::string_view label;
    std::string payload;
    Breakage breakage;
    bool one_diagnostic;  // a rejected payload is reported in one line
  };
  const Case kCases[] = {
      {"not JSON", "session_id=test-session", Breakage::kNone, true},
      {"empty input", "", Breakage::kNone, true},
      {"array", R"([{"session_id":"test-session"}])", Breakage::kNone, true},
      {"number session", R"({"session_id":12})", Breakage::kNone, true},
      {"string flag", R"({"session_id":"test-session","stop_hook_active":"yes"})", Breakage::kNone,
       true},
      {"invalid UTF-8", "{\"session_id\":\"test-session\xFF\"}", Breakage::kNone, true},
      {"oversized",
       "{\"session_id\":\"test-session\",\"pad\":\"" + std::string(2 << 20, 'p') + "\"}",
       Breakage::kNone, true},
      {"nested a million deep", std::string(1000000, '['), Breakage::kNone, true},
      {"path as session", R"({"session_id":"../tovinery/test-tovin"})", Breakage::kNone, false},
      {"stop hook active", R"({"session_id":"test-session","stop_hook_active":true})",
       Breakage::kNone, false},
      {"corrupt record", std::string(kPayload), Breakage::kCorruptRecord, false},
      {"tovinery is a file", std::string(kPayload), Breakage::kPerchesDirIsFile, false},
      {"home missing", std::string(kPayload), Breakage::kMissingHome, false},
      {"no home variables", std::string(kPayload), Breakage::kNoHomeVars, false},
  };
  for (const Case& c : kCases) {
    Home home("1.10.9");
    std::filesystem::path xav_home = home.path();
    switch (c.breakage) {
      case Breakage::kNone:
        break;
      case Breakage::kCorruptRecord:
        testkit::write_file_for_case(home.perch_dir / "info.json", R"({"session_id":"test-sess)");
        break;
      case Breakage::kPerchesDirIsFile:
        std::filesystem::remove_all(home.path() / "tovinery");
        testkit::write_file_for_case(home.path() / "tovinery", "");
        break;
      case Breakage::kMissingHome:
      case Breakage::kNoHomeVars:
        xav_home = home.path() / "missing";
        break;
    }
    const std::optional<std::string> before = home.sentinel();
    testkit::Command command = hook_idle_run(xav_home, "1.10.10", c.payload);
    if (c.breakage == Breakage::kNoHomeVars) {
      command.remove_env("XAV_HOME").remove_env("HOME");
    }
    const testkit::Output result = run(command);
    HARNESS_CHECK_EQ(result.status.code(), 0, "exit code for {}; stderr: {}", c.label,
                     result.stderr_bytes);
    HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout for {}", c.label);
    HARNESS_CHECK_EQ(home.sentinel(), before, "sentinel for {}", c.label);
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{0}, "rows for {}",
                     c.label);
    if (c.one_diagnostic) {
      HARNESS_CHECK_EQ(count_lines(result.stderr_bytes), 1u, "diagnostic lines for {}: {}", c.label,
                       result.stderr_bytes);
    }
    HARNESS_CHECK_MSG(!std::filesystem::exists(home.path() / "missing"), "{} created a home",
                      c.label);
  }
}

HARNESS_CASE(concurrent_hooks_emit_exactly_one_row) {
  constexpr int kProcesses = 32;
  Home home("1.10.9");
  const testkit::Command command = hook_idle_run(home.path(), "1.10.10", std::string(kPayload));
  for (const testkit::Output& result : run_at_once(command, kProcesses)) {
    HARNESS_CHECK_EQ(result.status.code(), 0, "exit code; stderr: {}", result.stderr_bytes);
    HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout");
  }
  HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1},
                   "version-change rows after {} hooks", kProcesses);
  HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                   "sentinel");
}

HARNESS_CASE(a_spool_that_cannot_take_the_row_keeps_the_sentinel) {
  for (bool as_directory : {false, true}) {
    Home home("1.10.9");
    if (as_directory) {
      std::filesystem::create_directory(home.spool());
    } else {
      testkit::write_file_for_case(home.spool(), std::string(4096, '#'));
    }
    const std::optional<std::string> before = home.sentinel();
    const testkit::Output result =
        run(hook_idle_run(home.path(), "1.10.10", std::string(kPayload)));
    HARNESS_CHECK_EQ(result.status.code(), 0, "exit code; stderr: {}", result.stderr_bytes);
    HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout");
    HARNESS_CHECK_EQ(home.sentinel(), before, "sentinel (spool as directory: {})", as_directory);
    HARNESS_CHECK_MSG(result.stderr_bytes.find("will retry") != std::string::npos, "stderr: {}",
                      result.stderr_bytes);
  }
}

HARNESS_CASE(emission_reaches_the_spool_with_empty_stdout) {
  Home home("1.10.9");
  const testkit::Output result = run(hook_idle_run(home.path(), "1.10.10", std::string(kPayload)));
  HARNESS_CHECK_EQ(result.status.code(), 0, "exit code; stderr: {}", result.stderr_bytes);
  HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout");
  HARNESS_CHECK_EQ(result.stderr_bytes, std::string(), "stderr on a clean emission");
  const std::string body = harness::value_of(testkit::latest_version_change_body_in(home.spool()));
  HARNESS_CHECK_MSG(body.find("<step_count>1</step_count>") != std::string::npos, "body: {}", body);
  HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                   "sentinel");

  // The guard variable set on the child stops everything, even with a fresh mismatch.
  Home guarded("1.10.9");
  testkit::Command guarded_command =
      hook_idle_run(guarded.path(), "1.10.10", std::string(kPayload));
  guarded_command.set_env("TOVIN_ECHO_COMMUNE", "1");
  const testkit::Output guarded_result = run(guarded_command);
  HARNESS_CHECK_EQ(guarded_result.status.code(), 0, "guarded exit code");
  HARNESS_CHECK_EQ(guarded.sentinel(), std::optional<std::string>(R"({"version":"1.10.9"})"),
                   "guarded sentinel");
  HARNESS_CHECK(!std::filesystem::exists(guarded.spool()));
}

// What a home and its perch hold besides tovin's own leftovers: no temporary file, no intent, no
// journal may outlive the runs that made them.
constexpr std::string_view kCleanHome = ".tovin.lock CHANGELOG.md last-seen-version.json tovinery";
constexpr std::string_view kCleanPerch = "info.json ready spool.db";

std::string listing(const std::filesystem::path& dir) {
  return fmt::format("{}", fmt::join(testkit::list_dir(dir), " "));
}

// Kills hook-idle at each step of an emission (the test build stops itself there with SIGKILL,
// as a crash would), then lets one clean idle moment run: the notice must be in the spool exactly
// once, the sentinel at the new version and nothing of the killed run left behind.
HARNESS_CASE(a_kill_at_any_step_of_an_emission_still_gives_one_notice) {
  struct Case {
    std::string_view point;
    std::int64_t rows_after_kill;  // what the killed run left in the spool
  };
  const Case kCases[] = {
      {"temporary-written#1", 0},    // intent's temporary file written, not renamed
      {"notice-intent-written", 0},  // intent in place, nothing inserted
      {"notice-committed", 1},       // row committed, sentinel still old
      {"temporary-written#2", 1},    // sentinel's temporary file written, not renamed
      {"sentinel-recorded", 1},      // sentinel new, intent still in place
  };
  for (const Case& c : kCases) {
    Home home("1.10.9");
    testkit::Command killed =
        hook_idle_run(home.path(), "1.10.10", std::string(kPayload), fault_points_binary());
    killed.set_env("TOVIN_KILL_AT", std::string(c.point));
    const testkit::Output death = run(killed);
    HARNESS_CHECK_EQ(death.status.signal(), std::optional<int>(SIGKILL),
                     "the run stopped at {}; exit code {}, stderr: {}", c.point,
                     death.status.code(), death.stderr_bytes);
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), c.rows_after_kill,
                     "rows after a kill at {}", c.point);

    for (int idle = 0; idle < 2; ++idle) {
      const testkit::Output clean =
          run(hook_idle_run(home.path(), "1.10.10", std::string(kPayload)));
      HARNESS_CHECK_EQ(clean.status.code(), 0, "exit code after a kill at {}; stderr: {}", c.point,
                       clean.stderr_bytes);
      HARNESS_CHECK_EQ(clean.stderr_bytes, std::string(), "stderr after a kill at {}", c.point);
    }
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1},
                     "notices after a kill at {} and two clean idle moments", c.point);
    HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                     "sentinel after a kill at {}", c.point);
    HARNESS_CHECK_EQ(listing(home.path()), std::string(kCleanHome), "home after a kill at {}",
                     c.point);
    HARNESS_CHECK_EQ(listing(home.perch_dir), std::string(kCleanPerch), "perch after a kill at {}",
                     c.point);
  }
}

// Three idle moments with one side of the upgrade on a full file system, then one after space is
// freed. A small tmpfs is mounted in a private mount namespace (`unshare -Urm`, no privileges
// needed where user namespaces are allowed), so the disk is really full, not simulated.
HARNESS_CASE(a_full_disk_on_either_side_gives_one_notice_once_there_is_room) {
  // $1 tovin, $2 mount point, $3 seed for the mount, $4 spool as seen inside, $5 home, $6 output.
  constexpr std::string_view kScript = R"(set -eu
tovin=$1 full=$2 seed=$3 spool=$4 home=$5 out=$6
mount -t tmpfs -o size=256k tovin-full "$full"
cp -a "$seed/." "$full/"
dd if=/dev/zero of="$full/filler" bs=4k 2>/dev/null || true
idle() { "$tovin" hook-idle <"$out/payload" 2>>"$out/stderr"; }
idle; idle; idle
if [ -e "$spool" ]; then cp "$spool" "$out/spool-while-full.db"; fi
cp "$home/last-seen-version.json" "$out/sentinel-while-full"
rm "$full/filler"
idle
if [ -e "$spool" ]; then cp "$spool" "$out/spool.db"; fi
cp "$home/last-seen-version.json" "$out/sentinel"
ls -A "$home" >"$out/home-listing"
)";
  for (const bool home_is_full : {true, false}) {
    const std::string_view side = home_is_full ? "home" : "perches";
    const support::Sandbox root;
    const std::filesystem::path full = root.path() / "full";
    const std::filesystem::path seed = root.path() / "seed";
    const std::filesystem::path out = root.path() / "out";
    for (const auto& dir : {full, seed, out}) {
      std::filesystem::create_directory(dir);
    }
    // The full side gets the seed's content; the other side is an ordinary directory.
    const std::filesystem::path home = home_is_full ? full : root.path() / "home";
    const std::filesystem::path state_dir = home_is_full ? seed : home;
    std::filesystem::create_directories(state_dir);
    testkit::write_file_for_case(state_dir / "last-seen-version.json", R"({"version":"1.10.9"})");
    testkit::write_file_for_case(state_dir / "CHANGELOG.md", testkit::kSixEntryChangelog);
    const std::filesystem::path perches_root = home_is_full ? root.path() / "perches" : seed;
    support::make_perch(perches_root, "test-tovin");
    std::filesystem::create_directory_symlink((home_is_full ? perches_root : full) / "tovinery",
                                              state_dir / "tovinery");
    const std::filesystem::path spool =
        (home_is_full ? perches_root : full) / "tovinery" / "test-tovin" / "spool.db";
    testkit::write_file_for_case(out / "payload", kPayload);

    testkit::Command command({"unshare", "-Urm", "sh", "-c", std::string(kScript), "sh",
                              tovin_program().string(), full.string(), seed.string(),
                              spool.string(), home.string(), out.string()});
    command.set_env("XAV_HOME", home.string())
        .set_env("HOME", home.string())
        .set_env("XAV_PLUGIN_ROOT", home.string())
        .set_env("XAV_OVERRIDE_PKG_VERSION", "1.10.10")
        .remove_env("TOVIN_ECHO_COMMUNE");
    const testkit::Output result = run(command);
    HARNESS_CHECK_EQ(result.status.code(), 0,
                     "the full-disk scene ({} full) did not run; a private mount namespace with a "
                     "tmpfs is needed: {}",
                     side, result.stderr_bytes);
    const std::string stderr_text = testkit::read_file(out / "stderr").value_or("");
    HARNESS_CHECK_EQ(testkit::version_change_count_in(out / "spool-while-full.db"), std::int64_t{0},
                     "notices while the {} side was full; stderr: {}", side, stderr_text);
    HARNESS_CHECK_EQ(testkit::read_file(out / "sentinel-while-full"),
                     std::string(R"({"version":"1.10.9"})"), "sentinel while the {} side was full",
                     side);
    HARNESS_CHECK_MSG(stderr_text.find("will retry") != std::string::npos,
                      "stderr while the {} side was full: {}", side, stderr_text);
    HARNESS_CHECK_EQ(testkit::version_change_count_in(out / "spool.db"), std::int64_t{1},
                     "notices once the {} side had room; stderr: {}", side, stderr_text);
    HARNESS_CHECK_EQ(testkit::read_file(out / "sentinel"), std::string(R"({"version":"1.10.10"})"),
                     "sentinel once the {} side had room", side);
    HARNESS_CHECK_EQ(testkit::read_file(out / "home-listing"),
                     std::string(".tovin.lock\nCHANGELOG.md\nlast-seen-version.json\ntovinery\n"),
                     "home after the {} side was full", side);
  }
}

// A FIFO opened for reading without O_NONBLOCK waits for a writer that never comes; each of these
// paths once hung the hook (and, for the changelog, every other hook behind the home lock). A
// socket cannot be opened at all (ENXIO) and must be reported the same way, not taken for a missing
// file.
HARNESS_CASE(a_fifo_or_socket_at_any_path_it_reads_cannot_make_it_wait) {
  enum class Expect { kEmitted, kSentinelReplaced, kKeptForLater };
  struct Case {
    std::string_view label;
    std::filesystem::path (*fifo_path)(const Home& home);
    Expect expect;
  };
  const Case kCases[] = {
      {"sentinel", [](const Home& h) { return h.path() / "last-seen-version.json"; },
       Expect::kSentinelReplaced},
      {"another session's info.json",
       [](const Home& h) {
         const std::filesystem::path other =
             h.path() / "tovinery" / "a-other";  // sorts before the session's own perch
         std::filesystem::create_directories(other);
         return other / "info.json";
       },
       Expect::kEmitted},
      {"CHANGELOG.md", [](const Home& h) { return h.path() / "CHANGELOG.md"; }, Expect::kEmitted},
      {"spool.db", [](const Home& h) { return h.spool(); }, Expect::kKeptForLater},
      {"journal of an existing spool",
       [](const Home& h) {
         add_foreign_message(h.spool());
         return h.perch_dir / "spool.db-journal";
       },
       Expect::kKeptForLater},
  };
  // The hook takes milliseconds; the limit only keeps a hook that blocks from hanging the test, so
  // it is far beyond what a loaded machine makes of it.
  constexpr auto kDeadline = std::chrono::seconds(120);
  for (const bool socket : {false, true}) {
    for (const Case& c : kCases) {
      Home home("1.10.9");
      const std::filesystem::path fifo = c.fifo_path(home);
      std::filesystem::remove(fifo);
      const std::string_view kind = socket ? "socket" : "FIFO";
      if (socket) {
        make_socket(fifo);
      } else {
        make_fifo(fifo);
      }
      const testkit::Output result =
          run(hook_idle_run(home.path(), "1.10.10", std::string(kPayload)).deadline(kDeadline));
      HARNESS_CHECK_MSG(!result.timed_out, "hook-idle still waiting after {} s with a {} as {}",
                        kDeadline.count(), kind, c.label);
      HARNESS_CHECK_EQ(result.status.code(), 0, "exit code with a {} as {}; stderr: {}", kind,
                       c.label, result.stderr_bytes);
      HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout with a {} as {}", kind, c.label);
      HARNESS_CHECK_MSG(result.stderr_bytes.find(fifo.string()) != std::string::npos,
                        "stderr names the {} {} : {}", kind, c.label, result.stderr_bytes);
      switch (c.expect) {
        case Expect::kEmitted:
          HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1},
                           "rows with a {} as {}", kind, c.label);
          HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                           "sentinel with a {} as {}", kind, c.label);
          break;
        case Expect::kSentinelReplaced:
          // Not a file counts as corrupt: recorded afresh, no notice from a version never read.
          HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{0},
                           "rows with a {} as {}", kind, c.label);
          HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                           "sentinel with a {} as {}", kind, c.label);
          break;
        case Expect::kKeptForLater:  // the spool probe itself would wait on the FIFO
          HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.9"})"),
                           "sentinel with a {} as {}", kind, c.label);
          HARNESS_CHECK_MSG(
              socket ? std::filesystem::is_socket(fifo) : std::filesystem::is_fifo(fifo),
              "the {} {} was replaced", kind, c.label);
          break;
      }
    }
  }
}

// A spool held by `BEGIN EXCLUSIVE` in this test process: no other connection reads or writes it.
class HeldSpool {
 public:
  explicit HeldSpool(const std::filesystem::path& spool) {
    add_foreign_message(spool);
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open(spool.c_str(), &raw);
    db_.reset(raw);
    HARNESS_CHECK_EQ(opened, SQLITE_OK, "open {}", spool.string());
    HARNESS_CHECK_EQ(sqlite3_exec(db_.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
                     SQLITE_OK, "BEGIN EXCLUSIVE on {}", spool.string());
  }

 private:
  testkit::Database db_;
};

// True when `stderr_text` is the one line of a run that gave up waiting: on the home lock, or
// (when `busy_spool_step` is given) holding the lock, on the spool, in the step whose report starts
// with `busy_spool_step`.
bool gave_up_waiting(std::string_view stderr_text, const std::filesystem::path& home,
                     std::optional<std::string_view> busy_spool_step) {
  if (stderr_text ==
      "tovin: timed out waiting for the lock on " + (home / ".tovin.lock").string() + "\n") {
    return true;
  }
  return busy_spool_step.has_value() && count_lines(stderr_text) == 1 &&
         stderr_text.starts_with(*busy_spool_step) &&
         stderr_text.ends_with(": database is locked\n");
}

// Starts `count` runs of `command` at once and waits for all; each must end by itself while the
// lock or spool stays held, succeed, and say that it gave up waiting (see gave_up_waiting). The
// limit only keeps a broken build from hanging the test: how soon a run gives up is the budget's
// speed, which load on the machine stretches, so bench/tovin/held_wait.sh measures it instead.
void run_burst(const testkit::Command& command, int count, const std::filesystem::path& home,
               std::optional<std::string_view> busy_spool_step, std::string_view what) {
  constexpr auto kHangLimit = std::chrono::seconds(120);
  testkit::Command limited = command;
  limited.deadline(kHangLimit);
  for (const testkit::Output& result : run_at_once(limited, count)) {
    HARNESS_CHECK_MSG(!result.timed_out, "a hook was still waiting after {} s {}",
                      kHangLimit.count(), what);
    HARNESS_CHECK_EQ(result.status.code(), 0, "exit code {}; stderr: {}", what,
                     result.stderr_bytes);
    HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout {}", what);
    HARNESS_CHECK_MSG(gave_up_waiting(result.stderr_bytes, home, busy_spool_step),
                      "a hook did not say it gave up waiting {}: {:?}", what, result.stderr_bytes);
  }
}

// Whatever holds the home lock or the spool, an idle moment gives up waiting by itself and the
// notice waits for a later one: it comes exactly once when they are let go, also when a killed
// run had already committed it before the spool was held.
HARNESS_CASE(a_held_lock_or_spool_gives_up_waiting_and_defers_the_notice) {
  constexpr int kBurst = 20;
  enum class Held { kHomeLock, kSpool, kSpoolAfterACommittedKill };
  for (const Held held : {Held::kHomeLock, Held::kSpool, Held::kSpoolAfterACommittedKill}) {
    const std::string_view what = held == Held::kHomeLock ? "with the home lock held"
                                  : held == Held::kSpool  ? "with the spool held"
                                                          : "with the spool held after a kill";
    // A run that takes the lock finds the spool busy when it would deliver the notice, or, after
    // the kill, when it looks for the notice the killed run may have left. Built by assignment, not
    // by a conditional expression of optionals, which g++ 12 at -O3 wrongly reports as maybe used
    // uninitialised.
    std::optional<std::string_view> busy_spool_step;
    if (held == Held::kSpool) {
      busy_spool_step =
          "tovin: version-change notice 1.10.9 -> 1.10.10 not delivered, will retry: ";
    } else if (held == Held::kSpoolAfterACommittedKill) {
      busy_spool_step = "tovin: version-change notice 1.10.9 -> 1.10.10 may be pending in perch ";
    }
    Home home("1.10.9");
    const testkit::Command command = hook_idle_run(home.path(), "1.10.10", std::string(kPayload));
    std::int64_t committed = 0;
    if (held == Held::kSpoolAfterACommittedKill) {
      testkit::Command killed =
          hook_idle_run(home.path(), "1.10.10", std::string(kPayload), fault_points_binary());
      killed.set_env("TOVIN_KILL_AT", "notice-committed");
      HARNESS_CHECK_EQ(run(killed).status.signal(), std::optional<int>(SIGKILL),
                       "the run killed after its commit");
      committed = 1;
    }
    {
      std::optional<HeldHomeLock> lock;
      std::optional<HeldSpool> spool;
      if (held == Held::kHomeLock) {
        lock.emplace(home.path());
      } else {
        spool.emplace(home.spool());
      }
      run_burst(command, kBurst, home.path(), busy_spool_step, what);
      HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.9"})"),
                       "sentinel {}", what);
    }
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), committed, "notices {}", what);
    for (int idle = 0; idle < 2; ++idle) {
      const testkit::Output clean = run(command);
      HARNESS_CHECK_EQ(clean.stderr_bytes, std::string(), "stderr once released ({})", what);
    }
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1},
                     "notices once released ({})", what);
    HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                     "sentinel once released ({})", what);
    HARNESS_CHECK_EQ(listing(home.path()), std::string(kCleanHome), "home once released ({})",
                     what);
  }
}

// A killed writer's temporary that will not go (a directory of that name; as root, also a file of
// another user in a sticky home) is reported and does not stop the notice.
HARNESS_CASE(a_stale_temporary_that_cannot_be_removed_is_reported) {
  for (const bool sticky : {false, true}) {
    if (sticky && ::geteuid() != 0) {
      continue;  // only root can leave another user's file for the hook to trip on
    }
    Home home("1.10.9");
    const testkit::Command command =
        sticky ? unprivileged_hook_idle_run(home.path(), "1.10.10", std::string(kPayload))
               : hook_idle_run(home.path(), "1.10.10", std::string(kPayload));
    const std::filesystem::path stuck = home.path() / ".last-seen-version.json.Ab12Cd";
    if (sticky) {
      // The home is root's and sticky: the hook may add and replace its own files, not root's.
      HARNESS_CHECK_EQ(::chown(home.path().c_str(), 0, 0), 0, "chown the home");
      std::filesystem::permissions(
          home.path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
      testkit::write_file_for_case(stuck, "left by a killed writer");
    } else {
      std::filesystem::create_directories(stuck / "inside");
    }
    std::filesystem::last_write_time(
        stuck, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    const testkit::Output result = run(command);
    HARNESS_CHECK_EQ(result.status.code(), 0, "exit code (sticky: {})", sticky);
    const std::string expected =
        sticky ? "tovin: cannot remove the stale temporary file " + stuck.string() +
                     ": Operation not permitted\n"
               : "tovin: " + stuck.string() + " is not a regular file; left in place\n";
    HARNESS_CHECK_EQ(result.stderr_bytes, expected, "stderr (sticky: {})", sticky);
    HARNESS_CHECK_MSG(std::filesystem::exists(stuck), "{} went away", stuck.string());
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1},
                     "notices (sticky: {})", sticky);
    HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                     "sentinel (sticky: {})", sticky);
  }
}

// A sentinel the hook may not read could hold any version: it is not a first install. The hook
// reports it and leaves it alone, and the notice waits until it can be read. Root reads any file,
// so the hook runs as another user here.
HARNESS_CASE(an_unreadable_sentinel_is_reported_and_left_alone) {
  Home home("1.10.9");
  const std::filesystem::path sentinel = home.path() / "last-seen-version.json";
  const testkit::Command command =
      unprivileged_hook_idle_run(home.path(), "1.10.10", std::string(kPayload));
  std::filesystem::permissions(sentinel, std::filesystem::perms::none);
  require_unreadable_to_the_hook(sentinel);

  for (int idle = 0; idle < 2; ++idle) {
    const testkit::Output result = run(command);
    HARNESS_CHECK_EQ(result.status.code(), 0, "exit code; stderr: {}", result.stderr_bytes);
    HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout");
    HARNESS_CHECK_EQ(
        result.stderr_bytes,
        "tovin: cannot read " + sentinel.string() + "; left as it is until it can be read\n",
        "stderr");
    HARNESS_CHECK_MSG(
        std::filesystem::status(sentinel).permissions() == std::filesystem::perms::none,
        "the sentinel's mode changed");
    HARNESS_CHECK_MSG(!std::filesystem::exists(home.spool()), "a spool was made");
  }
  std::filesystem::permissions(
      sentinel, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.9"})"),
                   "the sentinel's content");

  const testkit::Output readable = run(command);
  HARNESS_CHECK_EQ(readable.stderr_bytes, std::string(), "stderr once it can be read");
  HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1},
                   "notices once the sentinel can be read");
  HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                   "sentinel once it can be read");
}

// An intent tovin did not write whole cannot say whether its notice went out; keeping it would stop
// every later notice, trusting it could give one twice. Each is reported, removed, and the notice
// comes exactly once.
HARNESS_CASE(a_corrupt_intent_is_reported_and_the_notice_comes_once) {
  const std::string kId = R"("id":"0123456789abcdef0123456789abcdef")";
  const std::string kFrom = R"("from":"1.10.9")";
  const std::string kTo = R"("to":"1.10.10")";
  const std::string kPerch = R"("perch":"test-tovin")";
  auto object = [](std::initializer_list<std::string> members) {
    std::string text = "{";
    for (const std::string& member : members) {
      text += (text.size() > 1 ? "," : "") + member;
    }
    return text + "}";
  };
  struct Case {
    std::string_view label;
    std::string text;
  };
  const Case kCases[] = {
      {"not UTF-8", object({kId, kFrom, kTo, "\"perch\":\"test-tovin\xFF\""})},
      {"nested too deep",
       object({kId, kFrom, kTo, kPerch, "\"x\":" + std::string(65, '[') + std::string(65, ']')})},
      {"no id", object({kFrom, kTo, kPerch})},
      {"no from", object({kId, kTo, kPerch})},
      {"no to", object({kId, kFrom, kPerch})},
      {"no perch", object({kId, kFrom, kTo})},
      {"id a number", object({R"("id":12)", kFrom, kTo, kPerch})},
      {"from a number", object({kId, R"("from":1)", kTo, kPerch})},
      {"to an array", object({kId, kFrom, R"("to":["1.10.10"])", kPerch})},
      {"perch an object", object({kId, kFrom, kTo, R"("perch":{"name":"test-tovin"})"})},
      {"naming its perch twice", object({kId, kFrom, kTo, kPerch, R"("perch_hex":"ff")"})},
      {"perch_hex not hex", object({kId, kFrom, kTo, R"("perch_hex":"7g")"})},
      {"perch_hex in capitals", object({kId, kFrom, kTo, R"("perch_hex":"FF")"})},
  };
  for (const Case& c : kCases) {
    Home home("1.10.9");
    const std::filesystem::path intent = home.path() / ".tovin-notice-intent.json";
    testkit::write_file_for_case(intent, c.text);
    const testkit::Output first = run(hook_idle_run(home.path(), "1.10.10", std::string(kPayload)));
    HARNESS_CHECK_EQ(first.status.code(), 0, "exit code with an intent {}", c.label);
    HARNESS_CHECK_EQ(first.stderr_bytes,
                     "tovin: " + intent.string() + " is not a notice intent tovin wrote; removed\n",
                     "stderr with an intent {}", c.label);
    const testkit::Output second =
        run(hook_idle_run(home.path(), "1.10.10", std::string(kPayload)));
    HARNESS_CHECK_EQ(second.stderr_bytes, std::string(), "stderr of the next idle moment ({})",
                     c.label);
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1},
                     "notices with an intent {}", c.label);
    HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                     "sentinel with an intent {}", c.label);
    HARNESS_CHECK_EQ(listing(home.path()), std::string(kCleanHome), "home with an intent {}",
                     c.label);
  }
}

// A perch directory's name is bytes, not necessarily UTF-8, and its session gets its notice all
// the same: the intent carries the name losslessly, so a run killed after the commit is settled by
// the next one without a second notice.
HARNESS_CASE(a_perch_whose_name_is_not_utf8_gets_its_notice_once) {
  Home home("1.10.9");
  const std::filesystem::path perch = home.path() / "tovinery" / "test-\xFF\xFE-tovin";
  std::filesystem::rename(home.perch_dir, perch);  // its record stays UTF-8, as records must
  testkit::Command killed =
      hook_idle_run(home.path(), "1.10.10", std::string(kPayload), fault_points_binary());
  killed.set_env("TOVIN_KILL_AT", "notice-committed");
  const testkit::Output death = run(killed);
  HARNESS_CHECK_EQ(death.status.signal(), std::optional<int>(SIGKILL),
                   "the run stopped after its commit; stderr: {}", death.stderr_bytes);
  HARNESS_CHECK_EQ(testkit::version_change_count_in(perch / "spool.db"), std::int64_t{1},
                   "notices after the kill");
  for (int idle = 0; idle < 2; ++idle) {
    const testkit::Output clean = run(hook_idle_run(home.path(), "1.10.10", std::string(kPayload)));
    HARNESS_CHECK_EQ(clean.status.code(), 0, "exit code");
    HARNESS_CHECK_EQ(clean.stderr_bytes, std::string(), "stderr");
  }
  HARNESS_CHECK_EQ(testkit::version_change_count_in(perch / "spool.db"), std::int64_t{1},
                   "notices");
  HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                   "sentinel");
  HARNESS_CHECK_EQ(listing(home.path()), std::string(kCleanHome), "home");
}

// XAV_HOME, HOME and XAV_PLUGIN_ROOT at three different places, each laid so that reading the
// wrong one shows: HOME holds a perch of the same session with its own older sentinel, and only
// the plugin root's changelog gives the upgrade two steps and a date for 1.10.8.
HARNESS_CASE(home_and_plugin_root_come_from_their_own_variables) {
  const support::Sandbox root;
  const std::filesystem::path xav_home = root.path() / "xav-home";
  const std::filesystem::path home = root.path() / "home";
  const std::filesystem::path plugin_root = root.path() / "plugin";
  support::make_perch(xav_home, "test-tovin");
  support::make_perch(home, "test-tovin");
  const std::filesystem::path xav_perch = support::perch_dir(xav_home, "test-tovin");
  const std::filesystem::path home_perch = support::perch_dir(home, "test-tovin");
  std::filesystem::create_directories(plugin_root);
  testkit::write_file_for_case(xav_home / "last-seen-version.json", R"({"version":"1.10.8"})");
  testkit::write_file_for_case(home / "last-seen-version.json", R"({"version":"1.10.7"})");
  testkit::write_file_for_case(xav_home / "CHANGELOG.md", testkit::kOneEntryChangelog);
  testkit::write_file_for_case(home / "CHANGELOG.md", testkit::kOneEntryChangelog);
  testkit::write_file_for_case(plugin_root / "CHANGELOG.md", testkit::kSixEntryChangelog);

  testkit::Command command = hook_idle_run(xav_home, "1.10.10", std::string(kPayload));
  command.set_env("HOME", home.string()).set_env("XAV_PLUGIN_ROOT", plugin_root.string());
  const testkit::Output result = run(command);
  HARNESS_CHECK_EQ(result.status.code(), 0, "exit code; stderr: {}", result.stderr_bytes);
  HARNESS_CHECK_EQ(result.stderr_bytes, std::string(), "stderr");
  HARNESS_CHECK_EQ(testkit::version_change_count_in(xav_perch / "spool.db"), std::int64_t{1},
                   "rows in the perch under XAV_HOME");
  HARNESS_CHECK_MSG(!std::filesystem::exists(home_perch / "spool.db"),
                    "a spool was made under HOME");
  HARNESS_CHECK_EQ(testkit::read_file(xav_home / "last-seen-version.json"),
                   std::string(R"({"version":"1.10.10"})"), "sentinel in XAV_HOME");
  HARNESS_CHECK_EQ(testkit::read_file(home / "last-seen-version.json"),
                   std::string(R"({"version":"1.10.7"})"), "sentinel in HOME");
  const std::string body =
      harness::value_of(testkit::latest_version_change_body_in(xav_perch / "spool.db"));
  for (std::string_view piece :
       {"<old>1.10.8</old>", "<step_count>2</step_count>", "<old_date>2026-05-14</old_date>"}) {
    HARNESS_CHECK_MSG(body.find(piece) != std::string::npos, "missing {} in:\n{}", piece, body);
  }

  // Without XAV_HOME, HOME is the home.
  command.remove_env("XAV_HOME");
  const testkit::Output fallback = run(command);
  HARNESS_CHECK_EQ(fallback.status.code(), 0, "exit code; stderr: {}", fallback.stderr_bytes);
  HARNESS_CHECK_EQ(testkit::version_change_count_in(home_perch / "spool.db"), std::int64_t{1},
                   "rows in the perch under HOME once XAV_HOME is unset");
  HARNESS_CHECK_EQ(testkit::version_change_count_in(xav_perch / "spool.db"), std::int64_t{1},
                   "rows in the perch under XAV_HOME after the second run");
}

}  // namespace

std::span<const harness::TestCase> hook_idle_cases() {
  static constexpr harness::TestCase kCases[] = {
      harness::integration(bad_payloads_and_broken_homes_stay_silent_case),
      harness::integration(concurrent_hooks_emit_exactly_one_row_case),
      harness::integration(a_spool_that_cannot_take_the_row_keeps_the_sentinel_case),
      harness::integration(emission_reaches_the_spool_with_empty_stdout_case),
      harness::integration(a_kill_at_any_step_of_an_emission_still_gives_one_notice_case),
      harness::integration(a_full_disk_on_either_side_gives_one_notice_once_there_is_room_case),
      harness::integration(a_fifo_or_socket_at_any_path_it_reads_cannot_make_it_wait_case),
      harness::integration(a_held_lock_or_spool_gives_up_waiting_and_defers_the_notice_case),
      harness::integration(a_stale_temporary_that_cannot_be_removed_is_reported_case),
      harness::integration(an_unreadable_sentinel_is_reported_and_left_alone_case),
      harness::integration(a_corrupt_intent_is_reported_and_the_notice_comes_once_case),
      harness::integration(a_perch_whose_name_is_not_utf8_gets_its_notice_once_case),
      harness::integration(home_and_plugin_root_come_from_their_own_variables_case),
  };
  return kCases;
}

}  // namespace tovin_process
