#include "tovin/hook_idle.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "testkit/files.h"
#include "testkit/spool_probe.h"
#include "tovin/notice_block.h"
#include "tovin/notice_intent.h"
#include "tovin/semver.h"
#include "tovin/sentinel.h"
#include "tovin/spool.h"
#include "tovin/test_registry.h"
#include "tovin/test_support.h"
#include "tovin/version_remind.h"

namespace tovin::hook_idle {
namespace {

// Checks compare these names instead of the enumerators, so that a failure shows readable text.
// The switch has no default, which lets a compiler warn when a new Outcome has no name here.
const char* outcome_name(Outcome o) {
  switch (o) {
    case Outcome::kInEchoCommune:
      return "in-echo-commune";
    case Outcome::kStopHookActive:
      return "stop-hook-active";
    case Outcome::kNoHome:
      return "no-home";
    case Outcome::kNoPerch:
      return "no-perch";
    case Outcome::kBadRunningVersion:
      return "bad-running-version";
    case Outcome::kSentinelInitialised:
      return "sentinel-initialised";
    case Outcome::kSentinelUnreadable:
      return "sentinel-unreadable";
    case Outcome::kUpToDate:
      return "up-to-date";
    case Outcome::kEmitted:
      return "emitted";
    case Outcome::kDowngradeRecorded:
      return "downgrade-recorded";
    case Outcome::kEmitFailed:
      return "emit-failed";
    case Outcome::kNoticeUnsettled:
      return "notice-unsettled";
    case Outcome::kSentinelWriteFailed:
      return "sentinel-write-failed";
    case Outcome::kLockFailed:
      return "lock-failed";
  }
  // Reached only by a value that is none of the enumerators; the function still has to return
  // something.
  return "?";
}

// One in-process run of the hook against `home` with `payload` on its input.
struct Run {
  RunSummary result;
  // One entry per call of the sink, in order, so the size counts reports and not lines of text.
  std::vector<std::string> diagnostics;
};

Run run_hook(const testing::Home& home, std::string_view payload,
             std::string_view running_version = "1.10.10", bool in_echo_commune = false,
             bool with_home = true) {
  testing::TempDir input_dir;
  const std::filesystem::path input = input_dir.path() / "payload";
  testkit::write_file_for_case(input, payload);
  StatusOr<env::OpenedFile> opened = env::open_for_reading(input);
  HARNESS_CHECK_MSG(static_cast<bool>(opened), "open {}: {}", env::utf8_of(input),
                    opened ? "" : opened.error().message());
  Config config;
  if (with_home) {
    config.home = home.path();
  }
  config.plugin_root = home.path();
  config.running_version = std::string(running_version);
  config.in_echo_commune = in_echo_commune;
  config.payload_fd = opened->file.get();
  Run run;
  run.result =
      hook_idle::run(config, [&run](std::string_view line) { run.diagnostics.emplace_back(line); });
  return run;
}

constexpr std::string_view kPayload = R"({"session_id":"test-session"})";

// The same JSON document with an escaped member added, which only the full parser reads: every
// path must come out the same whichever reader took its documents.
std::string for_the_parser(std::string_view document) {
  // Text that does not open an object, such as "garbage" or an empty string, has no place for a
  // member and is returned as it is.
  if (document.substr(0, 1) != "{") {
    return std::string(document);
  }
  // Tells whether a comma is needed. In "{}" the first character after the brace that is not blank
  // is the closing brace, both searches give 1, and no comma is added. In {"session_id":"nobody"}
  // they differ, and the comma separates the new member from the first old one.
  const bool empty = document.find_first_not_of(" \t\r\n", 1) == document.find('}');
  return "{\"note\":\"\\u0021\"" + std::string(empty ? "" : ",") + std::string(document.substr(1));
}

// {"version":"1.10.9"} with `pad` spaces in another member. Not constexpr on purpose: as the
// initializer of a static, an expression GCC can evaluate is first tried at compile time, and
// building many megabytes there cost seconds of every build of this file.
std::string padded_old_sentinel(std::size_t pad) {
  return R"({"version":"1.10.9","pad":")" + std::string(pad, ' ') + R"("})";
}

// `prefix` and then `length` times `fill`, and the sentinel that holds a version: not constexpr
// either, for the same reason.
std::string repeated_after(std::string_view prefix, std::size_t length, char fill) {
  return std::string(prefix) + std::string(length, fill);
}

std::string sentinel_holding(std::string_view version) {
  return R"({"version":")" + std::string(version) + R"("})";
}

HARNESS_CASE_SCOPE(hook_idle::tests);

HARNESS_CASE(each_path_leaves_the_right_sentinel_and_rows) {
  struct Case {
    std::string_view label;
    std::optional<std::string_view> stored;  // sentinel text before; none: no file
    std::string_view payload;
    std::string_view running;
    bool in_echo_commune;
    bool with_home;
    Outcome outcome;
    std::optional<std::string_view> after;  // sentinel text after; none: unchanged
    std::int64_t rows;
  };
  constexpr std::string_view kOld = R"({"version":"1.10.9"})";
  constexpr std::string_view kNew = R"({"version":"1.10.10"})";
  // An older version in a sentinel of any size is an upgrade like any other.
  static const std::string kLarge = padded_old_sentinel(std::size_t{17} << 20);
  // No length decides whether a version is a version: past the old 256-byte bound and at the
  // longest a sentinel's version is kept, stored and running versions work as short ones do; a
  // longer stored one is left alone, not taken for garbage.
  static const std::string kLongOldVersion = repeated_after("1.10.9-", 300, 'a');
  static const std::string kLongRunning = repeated_after("1.10.10-", 300, 'b');
  static const std::string kLongOld = sentinel_holding(kLongOldVersion);
  static const std::string kLongNew = sentinel_holding(kLongRunning);
  static const std::string kLongest =
      sentinel_holding(repeated_after("1.10.9-", semver::kLongestKept - 7, 'c'));
  static const std::string kPastLongest =
      sentinel_holding(repeated_after("1.10.9-", semver::kLongestKept - 6, 'c'));
  const Case kCases[] = {
      {"echo-commune guard", kOld, kPayload, "1.10.10", true, true, Outcome::kInEchoCommune,
       std::nullopt, 0},
      {"stop hook active", kOld, R"({"session_id":"test-session","stop_hook_active":true})",
       "1.10.10", false, true, Outcome::kStopHookActive, std::nullopt, 0},
      {"no session", kOld, "{}", "1.10.10", false, true, Outcome::kNoPerch, std::nullopt, 0},
      {"unknown session", kOld, R"({"session_id":"nobody"})", "1.10.10", false, true,
       Outcome::kNoPerch, std::nullopt, 0},
      {"bad payload", kOld, "garbage", "1.10.10", false, true, Outcome::kNoPerch, std::nullopt, 0},
      {"no home", kOld, kPayload, "1.10.10", false, false, Outcome::kNoHome, std::nullopt, 0},
      {"first install", std::nullopt, kPayload, "1.10.10", false, true,
       Outcome::kSentinelInitialised, kNew, 0},
      {"shell text in sentinel", R"json({"version":"$(echo pwned)"})json", kPayload, "1.10.10",
       false, true, Outcome::kSentinelInitialised, kNew, 0},
      {"garbage sentinel", "not-json-at-all-just-garbage", kPayload, "1.10.10", false, true,
       Outcome::kSentinelInitialised, kNew, 0},
      {"a 17 MiB sentinel", kLarge, kPayload, "1.10.10", false, true, Outcome::kEmitted, kNew, 1},
      {"equal, other layout", "{ \"version\" : \"1.10.10\" }\n", kPayload, "1.10.10", false, true,
       Outcome::kUpToDate, std::nullopt, 0},
      {"equal but build metadata", R"({"version":"1.10.10+local"})", kPayload, "1.10.10", false,
       true, Outcome::kUpToDate, std::nullopt, 0},
      {"upgrade", kOld, kPayload, "1.10.10", false, true, Outcome::kEmitted, kNew, 1},
      {"downgrade", R"({"version":"1.11.0"})", kPayload, "1.10.10", false, true,
       Outcome::kDowngradeRecorded, kNew, 0},
      {"bad running version", kOld, kPayload, "latest", false, true, Outcome::kBadRunningVersion,
       std::nullopt, 0},
      {"stored version of 307 bytes", kLongOld, kPayload, "1.10.10", false, true, Outcome::kEmitted,
       kNew, 1},
      {"running version of 308 bytes", kOld, kPayload, kLongRunning, false, true, Outcome::kEmitted,
       kLongNew, 1},
      {"both of 308 bytes, equal", kLongNew, kPayload, kLongRunning, false, true,
       Outcome::kUpToDate, std::nullopt, 0},
      {"stored version as long as kept", kLongest, kPayload, "1.10.10", false, true,
       Outcome::kEmitted, kNew, 1},
      {"stored version longer than kept", kPastLongest, kPayload, "1.10.10", false, true,
       Outcome::kSentinelUnreadable, std::nullopt, 0},
      {"older stored, unknown session", kLongOld, R"({"session_id":"nobody"})", kLongRunning, false,
       true, Outcome::kNoPerch, std::nullopt, 0},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> plain_diagnostics;
    for (const bool parser_only : {false, true}) {
      const std::string label = fmt::format("{}{}", c.label, parser_only ? " (parser)" : "");
      auto document = [parser_only](std::string_view text) {
        return parser_only ? for_the_parser(text) : std::string(text);
      };
      testing::Home home(std::nullopt);
      const std::filesystem::path record = home.perch_dir / "info.json";
      testkit::write_file_for_case(record, document(testkit::value_of(testkit::read_file(record))));
      if (c.stored) {
        testkit::write_file_for_case(home.path() / "last-seen-version.json", document(*c.stored));
      }
      const std::optional<std::string> before = home.sentinel();
      const Run run =
          run_hook(home, document(c.payload), c.running, c.in_echo_commune, c.with_home);
      HARNESS_CHECK_EQ(std::string(outcome_name(run.result.outcome)),
                       std::string(outcome_name(c.outcome)), "outcome of {}", label);
      const std::optional<std::string> expected =
          c.after ? std::optional<std::string>(*c.after) : before;
      HARNESS_CHECK_EQ(home.sentinel(), expected, "sentinel after {}", label);
      HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), c.rows, "rows after {}",
                       label);
      if (c.rows == 0) {
        HARNESS_CHECK_MSG(!std::filesystem::exists(home.spool()), "{} created a spool", label);
      }
      // Each run has a home of its own; diagnostics that name it are compared without it.
      std::vector<std::string> diagnostics = run.diagnostics;
      for (std::string& line : diagnostics) {
        for (std::size_t at = line.find(home.path().string()); at != std::string::npos;
             at = line.find(home.path().string(), at)) {
          line.replace(at, home.path().string().size(), "<home>");
        }
      }
      if (parser_only) {
        HARNESS_CHECK_EQ(fmt::format("{}", fmt::join(diagnostics, "\n")),
                         fmt::format("{}", fmt::join(plain_diagnostics, "\n")), "diagnostics of {}",
                         label);
      } else {
        plain_diagnostics = std::move(diagnostics);
      }
    }
  }
}

// The guards come before the sentinel is looked at: a first install or a corrupt sentinel must not
// be recorded by a run that a guard stops, or the notice of the next upgrade would count from it.
HARNESS_CASE(guards_leave_a_missing_or_malformed_sentinel_alone) {
  struct Guard {
    std::string_view label;
    std::string_view payload;
    bool in_echo_commune;
    Outcome outcome;
  };
  // These are the ways a run can stop after its input is known to be complete but before
  // compare_and_act, the function that reads the sentinel.
  constexpr Guard kGuards[] = {
      {"echo-commune round", kPayload, true, Outcome::kInEchoCommune},
      {"stop hook active", R"({"session_id":"test-session","stop_hook_active":true})", false,
       Outcome::kStopHookActive},
      {"no perch for the session", R"({"session_id":"nobody"})", false, Outcome::kNoPerch},
  };
  // No file, text that is not JSON, and JSON whose version is not semver. A run that got past the
  // guards would record 1.10.10 for each of the three.
  constexpr std::optional<std::string_view> kSentinels[] = {
      std::nullopt, "not-json-at-all-just-garbage", R"({"version":"v1"})"};
  for (const Guard& guard : kGuards) {
    for (const std::optional<std::string_view>& stored : kSentinels) {
      testing::Home home(std::nullopt);
      if (stored) {
        testkit::write_file_for_case(home.path() / "last-seen-version.json", *stored);
      }
      const Run run = run_hook(home, guard.payload, "1.10.10", guard.in_echo_commune);
      const std::string_view shown = stored ? *stored : "no sentinel";
      HARNESS_CHECK_EQ(std::string(outcome_name(run.result.outcome)),
                       std::string(outcome_name(guard.outcome)), "outcome of {} with {}",
                       guard.label, shown);
      // A missing sentinel must still be missing, and a malformed one must keep its bytes, so that
      // a later run without a guard meets the same state.
      HARNESS_CHECK_EQ(home.sentinel(), stored ? std::optional<std::string>(*stored) : std::nullopt,
                       "sentinel after {} with {}", guard.label, shown);
      HARNESS_CHECK_MSG(!std::filesystem::exists(home.spool()), "{} with {} created a spool",
                        guard.label, shown);
    }
  }
}

// The first run delivers and moves the sentinel to 1.10.10; the second finds equal versions and
// adds nothing. The step count is 5 for 1.10.6 to 1.10.10, with the stored 1.10.5 left out.
HARNESS_CASE(emits_the_block_once_with_the_step_count) {
  testing::Home home("1.10.5");
  HARNESS_CHECK(run_hook(home, kPayload).result.outcome == Outcome::kEmitted);
  HARNESS_CHECK(run_hook(home, kPayload).result.outcome == Outcome::kUpToDate);
  HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1}, "rows");
  const std::string body = harness::value_of(testkit::latest_version_change_body_in(home.spool()));
  for (std::string_view piece :
       {"<old>1.10.5</old>", "<new>1.10.10</new>", "<step_count>5</step_count>"}) {
    HARNESS_CHECK_MSG(body.find(piece) != std::string::npos, "missing {} in:\n{}", piece, body);
  }
}

// Equal versions are decided from the sentinel alone: no perch record is read, so a broken one
// (which any record-reading run reports) stays unmentioned, and a session without a perch is not
// told apart from one with a perch. An upgrade still reads them all to find the session's.
HARNESS_CASE(equal_versions_read_no_perch_record) {
  struct Case {
    std::string_view label;
    std::string_view stored;
    std::string_view payload;
    Outcome outcome;
    bool record_read;
  };
  const Case kCases[] = {
      {"equal, own perch", "1.10.10", kPayload, Outcome::kUpToDate, false},
      {"equal, no such session", "1.10.10", R"({"session_id":"elsewhere"})", Outcome::kUpToDate,
       false},
      {"equal, no session", "1.10.10", "{}", Outcome::kUpToDate, false},
      {"upgrade", "1.10.9", kPayload, Outcome::kEmitted, true},
      {"upgrade, no such session", "1.10.9", R"({"session_id":"elsewhere"})", Outcome::kNoPerch,
       true},
  };
  for (const Case& c : kCases) {
    testing::Home home(c.stored);
    const std::filesystem::path broken = home.path() / "tovinery" / "broken";
    std::filesystem::create_directories(broken);
    testkit::write_file_for_case(broken / "info.json", "not a record");
    const Run run = run_hook(home, c.payload);
    HARNESS_CHECK_EQ(std::string(outcome_name(run.result.outcome)),
                     std::string(outcome_name(c.outcome)), "outcome, {}", c.label);
    const bool mentioned = std::any_of(
        run.diagnostics.begin(), run.diagnostics.end(),
        [&](const std::string& line) { return line.find(broken.string()) != std::string::npos; });
    HARNESS_CHECK_MSG(mentioned == c.record_read, "broken record read: {} (want {}), {}: {}",
                      mentioned, c.record_read, c.label, fmt::join(run.diagnostics, " | "));
  }
}

// A loop of symbolic links in the sentinel's place can never be read: it is replaced by a regular
// file with the running version, as any other sentinel without a version is, and reported.
HARNESS_CASE(a_sentinel_that_is_a_link_loop_is_replaced) {
  for (const bool two_links : {false, true}) {
    testing::Home home(std::nullopt);
    const std::filesystem::path sentinel = sentinel::path_in(home.path());
    if (two_links) {
      std::filesystem::create_symlink("other-link", sentinel);
      std::filesystem::create_symlink(sentinel.filename(), home.path() / "other-link");
    } else {
      std::filesystem::create_symlink(sentinel.filename(), sentinel);
    }
    const Run run = run_hook(home, kPayload);
    HARNESS_CHECK_EQ(std::string(outcome_name(run.result.outcome)),
                     std::string(outcome_name(Outcome::kSentinelInitialised)), "two links: {}",
                     two_links);
    HARNESS_CHECK_MSG(std::filesystem::is_regular_file(std::filesystem::symlink_status(sentinel)),
                      "the link itself is replaced, two links: {}", two_links);
    HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                     "sentinel, two links: {}", two_links);
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{0},
                     "rows, two links: {}", two_links);
    HARNESS_CHECK_MSG(!run.diagnostics.empty() &&
                          run.diagnostics.front().find(sentinel.string()) != std::string::npos,
                      "the loop is named, two links {}: {}", two_links,
                      fmt::join(run.diagnostics, " | "));
    HARNESS_CHECK(run_hook(home, kPayload).result.outcome == Outcome::kUpToDate);
  }
}

HARNESS_CASE(a_refused_row_keeps_the_notice_for_the_next_run) {
  testing::Home home("1.10.9");
  const std::string garbage(2048, 'x');
  // Not a database, so the row is refused when the hook tries to write to it, after the versions
  // have already called for a notice.
  testkit::write_file_for_case(home.spool(), garbage);
  const std::optional<std::string> before = home.sentinel();

  const Run refused = run_hook(home, kPayload);
  HARNESS_CHECK_EQ(std::string(outcome_name(refused.result.outcome)),
                   std::string(outcome_name(Outcome::kEmitFailed)), "outcome");
  HARNESS_CHECK_EQ(home.sentinel(), before, "sentinel kept while the row is missing");
  // The size is checked before the first entry is read below.
  HARNESS_CHECK_EQ(refused.diagnostics.size(), 1u, "one diagnostic");
  HARNESS_CHECK_MSG(refused.diagnostics[0].find("will retry") != std::string::npos, "got: {}",
                    refused.diagnostics[0]);

  // With the file gone the next run makes a spool of its own. The upgrade is found again because
  // the sentinel still says 1.10.9.
  std::filesystem::remove(home.spool());
  HARNESS_CHECK(run_hook(home, kPayload).result.outcome == Outcome::kEmitted);
  // One row and not two: the refused attempt must leave nothing behind that is delivered as well.
  HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1},
                   "delivered later");
}

void exec_sql(const std::filesystem::path& db_path, const std::string& sql) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open(env::utf8_of(db_path).c_str(), &raw);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close_v2);
  HARNESS_CHECK_EQ(opened, SQLITE_OK, "open {}", db_path.string());
  char* error = nullptr;
  const int rc = sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  HARNESS_CHECK_EQ(rc, SQLITE_OK, "{}: {}", sql, message);
}

// A spool whose `messages` table is there but does not take the row, loudly or silently: the
// notice must not count as given, and once the table is sound it comes exactly once.
HARNESS_CASE(a_messages_table_that_refuses_the_row_keeps_the_notice) {
  // This table has the columns a notice needs. The cases that add a trigger to it rely on that:
  // once the trigger is dropped, the row must go in.
  constexpr std::string_view kSoundTable =
      "CREATE TABLE messages (id INTEGER PRIMARY KEY, from_id TEXT NOT NULL, body TEXT NOT NULL, "
      "created_at TEXT, read_at TEXT);";
  // SQLite refuses an insert into a view unless an INSTEAD OF trigger takes it, which gives one
  // loud case and, with such a trigger, one silent case.
  constexpr std::string_view kView =
      "CREATE VIEW messages AS SELECT 1 AS id, 'x' AS from_id, 'y' AS body;";
  struct Case {
    std::string_view label;
    std::string schema;
    std::string_view repair;
  };
  // The other shape, the CHECK, the ABORT and the plain view make the insert fail with an error.
  // RAISE(IGNORE) and the INSTEAD OF trigger let it succeed while nothing is stored, so the hook
  // cannot go by the return code alone. The CHECK allows fewer than 16 characters, and the
  // step_count element by itself is longer. Where the repair drops the table or view, the next run
  // has to create the table.
  const Case kCases[] = {
      {"a table of another shape",
       "CREATE TABLE messages (id INTEGER PRIMARY KEY, sender TEXT, text TEXT);",
       "DROP TABLE messages;"},
      {"a CHECK that fails",
       "CREATE TABLE messages (id INTEGER PRIMARY KEY, from_id TEXT NOT NULL, body TEXT NOT NULL "
       "CHECK (length(body) < 16), created_at TEXT, read_at TEXT);",
       "DROP TABLE messages;"},
      {"a trigger that aborts",
       std::string(kSoundTable) +
           "CREATE TRIGGER refuse BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'closed'); "
           "END;",
       "DROP TRIGGER refuse;"},
      {"a trigger that drops the row without a word",
       std::string(kSoundTable) +
           "CREATE TRIGGER refuse BEFORE INSERT ON messages BEGIN SELECT RAISE(IGNORE); END;",
       "DROP TRIGGER refuse;"},
      {"a view", std::string(kView), "DROP VIEW messages;"},
      {"a view that swallows the row",
       std::string(kView) +
           "CREATE TRIGGER swallow INSTEAD OF INSERT ON messages BEGIN SELECT 1; END;",
       "DROP VIEW messages;"},
  };
  for (const Case& c : kCases) {
    testing::Home home("1.10.9");
    exec_sql(home.spool(), c.schema);
    // The second run starts from what the first refusal left, and must come to the same result.
    for (int idle = 0; idle < 2; ++idle) {
      const Run refused = run_hook(home, kPayload);
      HARNESS_CHECK_EQ(std::string(outcome_name(refused.result.outcome)),
                       std::string(outcome_name(Outcome::kEmitFailed)), "outcome with {}", c.label);
      HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.9"})"),
                       "sentinel with {}", c.label);
      // The row is known to be missing, so there is nothing for a later run to settle. An intent
      // left here would also keep later idle moments from the path without a lock.
      HARNESS_CHECK_MSG(!notice_intent::may_be_pending(home.path()), "intent left with {}",
                        c.label);
      HARNESS_CHECK_MSG(refused.diagnostics.size() == 1 &&
                            refused.diagnostics[0].find("will retry") != std::string::npos,
                        "diagnostics with {}: {}", c.label, fmt::join(refused.diagnostics, " | "));
    }
    exec_sql(home.spool(), std::string(c.repair));
    HARNESS_CHECK_EQ(std::string(outcome_name(run_hook(home, kPayload).result.outcome)),
                     std::string(outcome_name(Outcome::kEmitted)), "outcome once {} is repaired",
                     c.label);
    // The accepted row must also have moved the sentinel, or this run would announce the upgrade
    // again.
    HARNESS_CHECK_EQ(std::string(outcome_name(run_hook(home, kPayload).result.outcome)),
                     std::string(outcome_name(Outcome::kUpToDate)), "the idle moment after");
    // Two refused attempts and one accepted make one row; the refused ones must not be made up for
    // later.
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1},
                     "notices once {} is repaired", c.label);
    HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                     "sentinel once {} is repaired", c.label);
  }
}

HARNESS_CASE(echo_commune_runs_only_when_nothing_was_emitted) {
  testing::Home home("1.10.9");
  // Both perches are added beside the one the home already has. The payload names the live perch's
  // session, so the notice belongs in that spool and not in the companion's.
  const std::filesystem::path live =
      testing::make_perch(home.path(), "test-live", "test-session-live", "live");
  const std::filesystem::path companion =
      testing::make_perch(home.path(), "test-live-psyche", "test-session-psyche", "psyche");
  constexpr std::string_view kLivePayload = R"({"session_id":"test-session-live"})";

  const Run emitted = run_hook(home, kLivePayload);
  HARNESS_CHECK(emitted.result.outcome == Outcome::kEmitted);
  HARNESS_CHECK(!emitted.result.echo_commune_ran);
  HARNESS_CHECK_EQ(testkit::version_change_count_in(live / "spool.db"), std::int64_t{1},
                   "block in the live perch");
  HARNESS_CHECK_EQ(testkit::version_change_count_in(companion / "spool.db"), std::int64_t{0},
                   "nothing in the companion");
  // Looks through all perches, since a marker in the wrong one would also mean that a round had
  // taken place.
  for (const std::string& name : testkit::list_dir(home.path() / "tovinery")) {
    HARNESS_CHECK_MSG(!std::filesystem::exists(home.path() / "tovinery" / name / ".more-done"),
                      "marker in {} after an emission", name);
  }

  // The same payload again: the sentinel now equals the running version, nothing is emitted, and
  // the round gets its turn.
  const Run idle = run_hook(home, kLivePayload);
  HARNESS_CHECK(idle.result.outcome == Outcome::kUpToDate);
  HARNESS_CHECK(idle.result.echo_commune_ran);
  HARNESS_CHECK(std::filesystem::exists(companion / ".more-done"));
  // The round marks the companion, not the perch whose session went idle.
  HARNESS_CHECK(!std::filesystem::exists(live / ".more-done"));

  // A listening perch has no round, and neither has a live one without its companion.
  const Run listening = run_hook(home, kPayload);
  // The version is already recorded at this point, so false comes from the perch itself and not
  // from an emission that took precedence.
  HARNESS_CHECK(!listening.result.echo_commune_ran);
  std::filesystem::remove_all(companion);
  HARNESS_CHECK(!run_hook(home, kLivePayload).result.echo_commune_ran);
}

// What an earlier run left half-done is settled before anything else, by what the spool holds.
HARNESS_CASE(settles_a_notice_an_earlier_run_left_pending) {
  // kDelivered leaves an intent and the row that carries its id, kNotDelivered an intent without a
  // row, and kGarbage a file at the intent's path that does not hold an intent.
  enum class Left { kDelivered, kNotDelivered, kGarbage };
  struct Case {
    std::string_view label;
    std::string_view sentinel;        // version in the sentinel when the run starts
    std::string_view sentinel_after;  // and afterwards
    std::int64_t rows;                // afterwards
    Left left;
    Outcome outcome;
    std::size_t diagnostics = 0;
  };
  // A delivered notice moves a sentinel still at 1.10.9 to 1.10.10, so the comparison that follows
  // finds equal versions. With the sentinel already at 1.10.10 the pending intent still sends the
  // run through the lock. When the row was lost, settling has to take the sentinel back below the
  // running version, or the comparison would find nothing to announce. With 1.10.8 the delivered
  // notice no longer fits the sentinel, so a second row is added to the first.
  const Case kCases[] = {
      {"delivered, sentinel not yet moved", "1.10.9", "1.10.10", 1, Left::kDelivered,
       Outcome::kUpToDate},
      {"delivered, sentinel already moved", "1.10.10", "1.10.10", 1, Left::kDelivered,
       Outcome::kUpToDate},
      {"never delivered", "1.10.9", "1.10.10", 1, Left::kNotDelivered, Outcome::kEmitted},
      {"not an intent of ours", "1.10.9", "1.10.10", 1, Left::kGarbage, Outcome::kEmitted, 1},
      // The sentinel moved, then a power cut undid the row's commit: the notice is given again,
      // and said so.
      {"row lost after the sentinel moved", "1.10.10", "1.10.10", 1, Left::kNotDelivered,
       Outcome::kEmitted, 1},
      // A sentinel written since (by a reminder) is what the next notice counts from.
      {"delivered, sentinel rewritten since", "1.10.8", "1.10.10", 2, Left::kDelivered,
       Outcome::kEmitted},
  };
  for (const Case& c : kCases) {
    testing::Home home(c.sentinel);
    // The intent covers 1.10.9 to 1.10.10 in each case; the cases differ in the sentinel and in
    // what else was left.
    const notice_intent::Intent intent{notice_intent::new_id(),
                                       harness::value_of(semver::parse("1.10.9")),
                                       harness::value_of(semver::parse("1.10.10")), "test-tovin"};
    if (c.left == Left::kGarbage) {
      testkit::write_file_for_case(notice_intent::path_in(home.path()), R"({"id":"x"})");
    } else {
      HARNESS_CHECK(notice_intent::write(home.path(), intent, std::chrono::system_clock::now()));
    }
    if (c.left == Left::kDelivered) {
      // The intent's id goes in with the row, which lets a later run tell this notice from others
      // in the spool. The row is part of the expected count.
      HARNESS_CHECK(spool::append_message(home.spool(), notice_block::kFromId, "notice",
                                          spool::kBusyTimeout, intent.id));
    }
    const Run run = run_hook(home, kPayload);
    HARNESS_CHECK_EQ(std::string(outcome_name(run.result.outcome)),
                     std::string(outcome_name(c.outcome)), "outcome for {}; diagnostics: {}",
                     c.label, fmt::join(run.diagnostics, " | "));
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), c.rows, "rows for {}",
                     c.label);
    // The doubled braces are fmt's escape for single ones, so this gives the same text the hook
    // writes.
    HARNESS_CHECK_EQ(
        home.sentinel(),
        std::optional<std::string>(fmt::format(R"({{"version":"{}"}})", c.sentinel_after)),
        "sentinel for {}", c.label);
    // Whatever was left, one run must be enough to clear it, or the next idle moment would have to
    // settle it again.
    HARNESS_CHECK_MSG(!notice_intent::may_be_pending(home.path()), "intent left for {}", c.label);
    HARNESS_CHECK_EQ(run.diagnostics.size(), c.diagnostics, "diagnostics for {}: {}", c.label,
                     fmt::join(run.diagnostics, " | "));
  }
}

// A reminder is asked for on purpose: a notice left half-done must not undo it.
HARNESS_CASE(a_reminder_discards_a_pending_notice) {
  testing::Home home("1.10.9");
  const notice_intent::Intent intent{notice_intent::new_id(),
                                     harness::value_of(semver::parse("1.10.9")),
                                     harness::value_of(semver::parse("1.10.10")), "test-tovin"};
  HARNESS_CHECK(notice_intent::write(home.path(), intent, std::chrono::system_clock::now()));
  // Intent and row together look like a delivered notice whose sentinel was not moved. Left
  // pending, it would make the next run set the sentinel to 1.10.10 and find itself up to date,
  // and the reminder would have no effect.
  HARNESS_CHECK(spool::append_message(home.spool(), notice_block::kFromId, "notice",
                                      spool::kBusyTimeout, intent.id));
  std::vector<std::string> diagnostics;
  HARNESS_CHECK_EQ(version_remind::run(
                       home.path(), "1.10.9",
                       [&diagnostics](std::string_view line) { diagnostics.emplace_back(line); }),
                   version_remind::kExitOk, "reminder exit status");
  // Checked before the next run, because that run would settle the intent itself and hide that the
  // reminder had left it.
  HARNESS_CHECK(!notice_intent::may_be_pending(home.path()));
  HARNESS_CHECK(run_hook(home, kPayload).result.outcome == Outcome::kEmitted);
  // One row was put in by hand above and one comes from the run after the reminder.
  HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{2},
                   "the reminded upgrade is announced again");
}

// Two-, three- and four-byte sequences in every text tovin validates or reads: a validator that
// refuses good continuation bytes loses the session and so the notice.
HARNESS_CASE(accepts_multi_byte_utf8_in_session_record_and_changelog) {
  const std::string session =
      "s\xC3\xA9"
      "ance-\xE2\x9C\x93-\xF0\x9F\x90\xA6";  // séance-✓-🐦
  testing::Home home("1.10.8");
  testkit::write_file_for_case(
      home.perch_dir / "info.json",
      "{\"tovin_id\":\"perch-\xC3\xA9\",\"mode\":\"listen\","
      "\"note\":\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5\",\"session_id\":\"" +
          session + "\"}");
  testkit::write_file_for_case(
      home.path() / "CHANGELOG.md",
      "# Journal des modifications \xE2\x80\x94 \xF0\x9F\x93\x9C\n\n"
      "## [1.10.10] - 2026-05-16\n\n- R\xC3\xA9glages \xE2\x80\x94 \xE2\x9C\x93\n\n"
      "## [1.10.9] - 2026-05-15\n\n- \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n");
  const Run run = run_hook(home, "{\"session_id\":\"" + session + "\",\"cwd\":\"/tmp/\xC3\xBC\"}");
  HARNESS_CHECK_EQ(std::string(outcome_name(run.result.outcome)),
                   std::string(outcome_name(Outcome::kEmitted)), "outcome; diagnostics: {}",
                   fmt::join(run.diagnostics, " | "));
  HARNESS_CHECK(run.diagnostics.empty());
  const std::string body = harness::value_of(testkit::latest_version_change_body_in(home.spool()));
  for (std::string_view piece : {"<step_count>2</step_count>", "<new_date>2026-05-16</new_date>"}) {
    HARNESS_CHECK_MSG(body.find(piece) != std::string::npos, "missing {} in:\n{}", piece, body);
  }
}

// Windows refuses to replace a file that another handle holds open (an editor, a virus scanner, a
// backup tool reading it); POSIX replaces it regardless.
#ifdef _WIN32
constexpr bool kHeldFilesRefuseReplace = true;
#else
constexpr bool kHeldFilesRefuseReplace = false;
#endif

// The sentinel held open as an ordinary reader holds a file (the C runtime shares it for reading
// and writing, not for deletion), while the hook replaces it.
HARNESS_CASE(a_held_sentinel_is_replaced_once_let_go_or_the_notice_waits_for_it) {
  constexpr std::string_view kNew = R"({"version":"1.10.10"})";
  {
    // Let go while the hook is busy with the row, so its replace of the sentinel meets the hold.
    testing::Home home("1.10.9");
    auto holder =
        std::make_unique<std::ifstream>(home.path() / "last-seen-version.json", std::ios::binary);
    HARNESS_CHECK(holder->is_open());
    std::thread letting_go([&home, &holder] {
      // The record of the pending notice is there from before the row until the sentinel is
      // replaced; the spool is not watched, since a reader there would hold up the commit.
      const std::filesystem::path pending = home.path() / notice_intent::kFileName;
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!std::filesystem::exists(pending) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      holder.reset();
    });
    const Run run = run_hook(home, kPayload);
    letting_go.join();
    HARNESS_CHECK_EQ(std::string(outcome_name(run.result.outcome)),
                     std::string(outcome_name(Outcome::kEmitted)), "outcome, let go in time");
    HARNESS_CHECK_MSG(run.diagnostics.empty(), "diagnostics, let go in time: {}",
                      fmt::join(run.diagnostics, " | "));
    HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(kNew), "sentinel, let go in time");
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1},
                     "rows, let go in time");
  }
  {
    // Held past the wait budget: the notice is given, the version is recorded by the next run,
    // and the notice is not given twice.
    testing::Home home("1.10.9");
    const std::optional<std::string> before = home.sentinel();
    auto holder =
        std::make_unique<std::ifstream>(home.path() / "last-seen-version.json", std::ios::binary);
    HARNESS_CHECK(holder->is_open());
    const Run held = run_hook(home, kPayload);
    holder.reset();
    HARNESS_CHECK_EQ(std::string(outcome_name(held.result.outcome)),
                     std::string(outcome_name(Outcome::kEmitted)), "outcome while held");
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1},
                     "rows while held");
    if (kHeldFilesRefuseReplace) {
      HARNESS_CHECK_EQ(held.diagnostics.size(), 1u, "one line while held: {}",
                       fmt::join(held.diagnostics, " | "));
      HARNESS_CHECK_MSG(held.diagnostics[0].find("will be recorded later") != std::string::npos,
                        "got: {}", held.diagnostics[0]);
      HARNESS_CHECK_EQ(home.sentinel(), before, "sentinel while held");
    }
    const Run next = run_hook(home, kPayload);
    HARNESS_CHECK_EQ(std::string(outcome_name(next.result.outcome)),
                     std::string(outcome_name(Outcome::kUpToDate)), "outcome of the next run");
    HARNESS_CHECK_MSG(next.diagnostics.empty(), "diagnostics of the next run: {}",
                      fmt::join(next.diagnostics, " | "));
    HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(kNew), "sentinel afterwards");
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1},
                     "rows afterwards");
  }
}

// A number too large for a double is still a number: it leaves the sentinel's version and the
// record's session readable, so the upgrade is announced in the session's own perch.
HARNESS_CASE(numbers_past_a_double_keep_the_sentinel_and_the_record) {
  testing::Home home(std::nullopt);
  testkit::write_file_for_case(home.path() / "last-seen-version.json",
                               R"({"version":"1.10.9","n":1e309})");
  testkit::write_file_for_case(home.perch_dir / "info.json",
                               R"({"n":-1E400,"session_id":"test-session","mode":"listen"})");
  const Run run = run_hook(home, kPayload);
  HARNESS_CHECK_EQ(std::string(outcome_name(run.result.outcome)),
                   std::string(outcome_name(Outcome::kEmitted)), "outcome; diagnostics: {}",
                   fmt::join(run.diagnostics, " | "));
  HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1}, "rows");
  HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                   "sentinel");
}

}  // namespace
}  // namespace tovin::hook_idle

namespace tovin::testing {

std::span<const harness::TestCase> hook_idle_cases() {
  static constexpr harness::TestCase kCases[] = {
      hook_idle::each_path_leaves_the_right_sentinel_and_rows_case,
      hook_idle::guards_leave_a_missing_or_malformed_sentinel_alone_case,
      hook_idle::emits_the_block_once_with_the_step_count_case,
      hook_idle::equal_versions_read_no_perch_record_case,
      hook_idle::a_sentinel_that_is_a_link_loop_is_replaced_case,
      hook_idle::a_refused_row_keeps_the_notice_for_the_next_run_case,
      hook_idle::a_messages_table_that_refuses_the_row_keeps_the_notice_case,
      hook_idle::echo_commune_runs_only_when_nothing_was_emitted_case,
      hook_idle::settles_a_notice_an_earlier_run_left_pending_case,
      hook_idle::a_reminder_discards_a_pending_notice_case,
      hook_idle::accepts_multi_byte_utf8_in_session_record_and_changelog_case,
      hook_idle::a_held_sentinel_is_replaced_once_let_go_or_the_notice_waits_for_it_case,
      hook_idle::numbers_past_a_double_keep_the_sentinel_and_the_record_case,
  };
  return kCases;
}

}  // namespace tovin::testing
