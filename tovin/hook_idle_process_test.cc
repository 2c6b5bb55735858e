// Runs of the built `tovin hook-idle` as a child: what a host sees on every path.
#include <algorithm>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "tovin/spool.h"
#include "tovin/test_registry.h"
#include "tovin/test_support.h"

namespace tovin::hook_idle {
namespace {

// This session belongs to the perch that testing::Home sets up, so a run with this payload can
// deliver a notice. The tests that expect silence start from the same upgrade and change one
// condition.
constexpr std::string_view kPayload = R"({"session_id":"test-session"})";

// Counts newline characters, so a last line without one is left out: "a\nb" gives 1. An
// unterminated diagnostic would count as 0 and miss the expected 1.
size_t count_lines(std::string_view text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The sentinel holds 1.10.9 and the child runs as 1.10.10, so a run that got past the payload,
// home and perch checks would write a row and move the sentinel. Unchanged state therefore shows
// that the run stopped early, and exit code 0 with empty output shows that the host does not
// notice.
void bad_payloads_and_broken_homes_stay_silent() {
  enum class Breakage { kNone, kCorruptRecord, kPerchesDirIsFile, kMissingHome, kNoHomeVars };
  struct Case {
    std::string_view label;
    std::string payload;
    Breakage breakage;
    // False leaves the number of lines unchecked; it does not promise an empty stderr.
    bool one_diagnostic;  // a rejected payload is reported in one line
  };
  // "string flag" carries a good session, so the wrong type of one member has to reject the whole
  // payload, or a row would appear. "oversized" pads with 2 << 20 = 2097152 bytes, and the million
  // open brackets would exhaust the stack of a parser that recurses per level. "path as session"
  // is well-formed JSON whose session, read as a path, could lead to a perch; it must match none.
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
    testing::Home home("1.10.9");
    std::filesystem::path xav_home = home.path();
    switch (c.breakage) {
      case Breakage::kNone:
        break;
      case Breakage::kCorruptRecord:
        // The string and the object are both left open, as after a write that broke off, so the
        // perch's session can no longer be read from its record.
        testing::write_file(home.perch_dir / "info.json", R"({"session_id":"test-sess)");
        break;
      case Breakage::kPerchesDirIsFile:
        // The directory has to go first, because a regular file cannot be written over it. The
        // perch and its spool go with it.
        std::filesystem::remove_all(home.path() / "tovinery");
        testing::write_file(home.path() / "tovinery", "");
        break;
      case Breakage::kMissingHome:
      case Breakage::kNoHomeVars:
        // Nothing creates this directory beforehand. The check at the end of the loop looks for
        // it, so a run that made its own home would be caught.
        xav_home = home.path() / "missing";
        break;
    }
    // Read after the breakage and before the run, so a difference below can come only from the
    // hook.
    const std::optional<std::string> before = home.sentinel();
    testkit::Command command = testing::hook_idle_run(xav_home, "1.10.10", c.payload);
    if (c.breakage == Breakage::kNoHomeVars) {
      // Both variables have to go: run() reports a missing home when neither is set, so leaving
      // HOME in place would exercise another path.
      command.remove_env("XAV_HOME").remove_env("HOME");
    }
    const testkit::Output result = testing::run(command);
    HARNESS_CHECK_EQ(result.status.code(), 0, "exit code for {}; stderr: {}", c.label,
                     result.stderr_bytes);
    HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout for {}", c.label);
    HARNESS_CHECK_EQ(home.sentinel(), before, "sentinel for {}", c.label);
    HARNESS_CHECK_EQ(testing::version_change_rows(home.spool()), std::int64_t{0}, "rows for {}",
                     c.label);
    if (c.one_diagnostic) {
      // Exactly one line: zero would hide the rejected payload, and two would report it twice.
      HARNESS_CHECK_EQ(count_lines(result.stderr_bytes), 1u, "diagnostic lines for {}: {}", c.label,
                       result.stderr_bytes);
    }
    HARNESS_CHECK_MSG(!std::filesystem::exists(home.path() / "missing"), "{} created a home",
                      c.label);
  }
}

// Every child starts from a stored 1.10.9. The first to take the home lock delivers and moves the
// sentinel to 1.10.10; those that get the lock later read the sentinel again and find nothing to
// do. A child that uses up its wait budget gives up with exit code 0, so stderr is shown on
// failure but not required to be empty.
void concurrent_hooks_emit_exactly_one_row() {
  constexpr int kProcesses = 32;
  testing::Home home("1.10.9");
  const testkit::Command command =
      testing::hook_idle_run(home.path(), "1.10.10", std::string(kPayload));
  std::vector<testkit::RunningChild> runs;
  runs.reserve(kProcesses);
  // The children are started in one loop and waited for in another, so that they overlap. Waiting
  // inside this loop would run them one after the other and leave the lock untried.
  for (int i = 0; i < kProcesses; ++i) {
    testkit::Result<testkit::RunningChild> started = command.start();
    HARNESS_CHECK_MSG(started.ok(), "cannot start tovin: {}",
                      started.ok() ? std::string() : harness::debug_form(started.error()));
    runs.push_back(std::move(started.value()));
  }
  for (testkit::RunningChild& run : runs) {
    testkit::Result<testkit::Output> waited = run.wait();
    HARNESS_CHECK_MSG(waited.ok(), "cannot wait for tovin: {}",
                      waited.ok() ? std::string() : harness::debug_form(waited.error()));
    const testkit::Output& result = waited.value();
    HARNESS_CHECK_EQ(result.status.code(), 0, "exit code; stderr: {}", result.stderr_bytes);
    HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout");
  }
  // Zero rows would mean that the notice was lost, two or more that a hook acted on what it had
  // read before it held the lock.
  HARNESS_CHECK_EQ(testing::version_change_rows(home.spool()), std::int64_t{1},
                   "version-change rows after {} hooks", kProcesses);
  HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                   "sentinel");
}

// The notice can be given later only if the sentinel still names the old version, so a spool that
// refuses the row must leave the sentinel as it was.
void a_spool_that_cannot_take_the_row_keeps_the_sentinel() {
  for (bool as_directory : {false, true}) {
    testing::Home home("1.10.9");
    if (as_directory) {
      std::filesystem::create_directory(home.spool());
    } else {
      // SQLite takes an empty file for a new database, so the file is filled with bytes that lack
      // a database header.
      testing::write_file(home.spool(), std::string(4096, '#'));
    }
    const std::optional<std::string> before = home.sentinel();
    const testkit::Output result =
        testing::run(testing::hook_idle_run(home.path(), "1.10.10", std::string(kPayload)));
    HARNESS_CHECK_EQ(result.status.code(), 0, "exit code; stderr: {}", result.stderr_bytes);
    HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout");
    HARNESS_CHECK_EQ(home.sentinel(), before, "sentinel (spool as directory: {})", as_directory);
    // The outcome is not visible from outside the process; this text on stderr is what tells a
    // kept notice from a run that had nothing to announce.
    HARNESS_CHECK_MSG(result.stderr_bytes.find("will retry") != std::string::npos, "stderr: {}",
                      result.stderr_bytes);
  }
}

void emission_reaches_the_spool_with_empty_stdout() {
  testing::Home home("1.10.9");
  const testkit::Output result =
      testing::run(testing::hook_idle_run(home.path(), "1.10.10", std::string(kPayload)));
  HARNESS_CHECK_EQ(result.status.code(), 0, "exit code; stderr: {}", result.stderr_bytes);
  HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout");
  HARNESS_CHECK_EQ(result.stderr_bytes, std::string(), "stderr on a clean emission");
  const std::string body = harness::value_of(testing::latest_version_change_body(home.spool()));
  // From 1.10.9 to 1.10.10 is one step: the new version counts, the stored one does not.
  HARNESS_CHECK_MSG(body.find("<step_count>1</step_count>") != std::string::npos, "body: {}", body);
  HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                   "sentinel");

  // The guard variable set on the child stops everything, even with a fresh mismatch.
  testing::Home guarded("1.10.9");
  testkit::Command guarded_command =
      testing::hook_idle_run(guarded.path(), "1.10.10", std::string(kPayload));
  guarded_command.set_env("TOVIN_ECHO_COMMUNE", "1");
  const testkit::Output guarded_result = testing::run(guarded_command);
  HARNESS_CHECK_EQ(guarded_result.status.code(), 0, "guarded exit code");
  HARNESS_CHECK_EQ(guarded.sentinel(), std::optional<std::string>(R"({"version":"1.10.9"})"),
                   "guarded sentinel");
  // The guard returns before the payload is read, so not even an empty spool may appear.
  HARNESS_CHECK(!std::filesystem::exists(guarded.spool()));
}

// A FIFO opened for reading without O_NONBLOCK waits for a writer that never comes; each of these
// paths once hung the hook (and, for the changelog, every other hook behind the home lock).
void a_fifo_at_any_path_it_reads_cannot_make_it_wait() {
  // kEmitted means that the run passes over the FIFO and still delivers, kSentinelReplaced that a
  // regular sentinel takes its place, and kKeptForLater that the spool cannot be used and the
  // notice waits.
  enum class Expect { kEmitted, kSentinelReplaced, kKeptForLater };
  struct Case {
    std::string_view label;
    // Besides naming the path, the function prepares what must surround it, such as the parent
    // directory, so it runs once per case and before the FIFO is made.
    std::filesystem::path (*fifo_path)(const testing::Home& home);
    Expect expect;
  };
  const Case kCases[] = {
      {"sentinel", [](const testing::Home& h) { return h.path() / "last-seen-version.json"; },
       Expect::kSentinelReplaced},
      {"another session's info.json",
       [](const testing::Home& h) {
         const std::filesystem::path other =
             h.path() / "tovinery" / "a-other";  // sorts before the session's own perch
         std::filesystem::create_directories(other);
         return other / "info.json";
       },
       Expect::kEmitted},
      {"CHANGELOG.md", [](const testing::Home& h) { return h.path() / "CHANGELOG.md"; },
       Expect::kEmitted},
      {"spool.db", [](const testing::Home& h) { return h.spool(); }, Expect::kKeptForLater},
      {"journal of an existing spool",
       [](const testing::Home& h) {
         // A real database has to exist first: SQLite looks for a rollback journal beside the
         // database it opens, under the same name with "-journal" added. This message is not a
         // version-change row.
         HARNESS_CHECK(spool::append_message(h.spool(), "someone-else", "hello").is_ok());
         return h.perch_dir / "spool.db-journal";
       },
       Expect::kKeptForLater},
  };
  constexpr auto kDeadline = std::chrono::seconds(20);  // the hook takes milliseconds
  for (const Case& c : kCases) {
    testing::Home home("1.10.9");
    const std::filesystem::path fifo = c.fifo_path(home);
    // Some of these paths already hold a regular file, and a FIFO cannot be created over an
    // existing name. Removing a path that does not exist is no error.
    std::filesystem::remove(fifo);
    testing::make_fifo(fifo);
    const testkit::Output result = testing::run(
        testing::hook_idle_run(home.path(), "1.10.10", std::string(kPayload)).deadline(kDeadline));
    // Checked before the exit code, since the status of a child stopped at the deadline says
    // nothing about how the hook would have ended.
    HARNESS_CHECK_MSG(!result.timed_out, "hook-idle still waiting after {} s with a FIFO as {}",
                      kDeadline.count(), c.label);
    HARNESS_CHECK_EQ(result.status.code(), 0, "exit code with a FIFO as {}; stderr: {}", c.label,
                     result.stderr_bytes);
    HARNESS_CHECK_EQ(result.stdout_bytes, std::string(), "stdout with a FIFO as {}", c.label);
    // Required of each case, the delivered ones included: what was passed over must be named, so
    // that a user can find it.
    HARNESS_CHECK_MSG(result.stderr_bytes.find(fifo.string()) != std::string::npos,
                      "stderr names the FIFO {} : {}", c.label, result.stderr_bytes);
    switch (c.expect) {
      case Expect::kEmitted:
        HARNESS_CHECK_EQ(testing::version_change_rows(home.spool()), std::int64_t{1},
                         "rows with a FIFO as {}", c.label);
        HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                         "sentinel with a FIFO as {}", c.label);
        break;
      case Expect::kSentinelReplaced:
        // Unreadable counts as corrupt: recorded afresh, no notice from a version never read.
        HARNESS_CHECK_EQ(testing::version_change_rows(home.spool()), std::int64_t{0},
                         "rows with a FIFO as {}", c.label);
        HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                         "sentinel with a FIFO as {}", c.label);
        break;
      case Expect::kKeptForLater:  // the spool probe itself would wait on the FIFO
        HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.9"})"),
                         "sentinel with a FIFO as {}", c.label);
        // The hook must leave a foreign object at the spool's path alone, and not clear it away to
        // make room for a database.
        HARNESS_CHECK_MSG(std::filesystem::is_fifo(fifo), "the FIFO {} was replaced", c.label);
        break;
    }
  }
}

}  // namespace
}  // namespace tovin::hook_idle

namespace tovin::testing {

std::span<const harness::TestCase> hook_idle_process_cases() {
  // The returned span only points at this array, so the array needs static storage to outlive the
  // call.
  static constexpr harness::TestCase kCases[] = {
      harness::make_case("hook_idle::tests::bad_payloads_and_broken_homes_stay_silent",
                         &hook_idle::bad_payloads_and_broken_homes_stay_silent,
                         harness::CaseKind::kIntegration),
      harness::make_case("hook_idle::tests::concurrent_hooks_emit_exactly_one_row",
                         &hook_idle::concurrent_hooks_emit_exactly_one_row,
                         harness::CaseKind::kIntegration),
      harness::make_case("hook_idle::tests::a_spool_that_cannot_take_the_row_keeps_the_sentinel",
                         &hook_idle::a_spool_that_cannot_take_the_row_keeps_the_sentinel,
                         harness::CaseKind::kIntegration),
      harness::make_case("hook_idle::tests::emission_reaches_the_spool_with_empty_stdout",
                         &hook_idle::emission_reaches_the_spool_with_empty_stdout,
                         harness::CaseKind::kIntegration),
      harness::make_case("hook_idle::tests::a_fifo_at_any_path_it_reads_cannot_make_it_wait",
                         &hook_idle::a_fifo_at_any_path_it_reads_cannot_make_it_wait,
                         harness::CaseKind::kIntegration),
  };
  return kCases;
}

}  // namespace tovin::testing
