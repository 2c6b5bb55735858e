// The harness seen from outside: runs the demo suite as a child process with various command lines
// and environments, and checks what it prints and how it exits.
#include "harness/harness.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "harness/failure_report.h"
#include "harness/stack_trace.h"
#include "harness/tests/xml_check.h"
#include "testkit/command.h"
#include "testkit/files.h"
#include "testkit/json_text.h"
#include "testkit/own_executable.h"
#include "testkit/pattern.h"
#ifndef _WIN32
#include "testkit/pseudo_terminal.h"
#endif
#include "testkit/stop_signals.h"
#include "testkit/system.h"
#include "testkit/temp_dir.h"
#include "testkit/text.h"

namespace harness::testing {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// The demo program must be built into the same directory as this test binary. The suffix completes
// its name on platforms whose executables carry one.
std::string demo_path() {
  return testkit::sibling_executable("harness_demo_suite" +
                                     std::string(testkit::sys::kExecutableSuffix))
      .string();
}

// How one run of the demo suite ended.
struct ChildResult {
  // There is no field for a time-out or a signal: demo_at builds this value only after
  // check_demo_ended has ruled both out, so exit_code then holds a real exit status and -1 is just
  // the value before that.
  int exit_code = -1;
  std::string out;
  std::string err;
};

// The limit applies to each run of the demo and also bounds the read from the terminal in
// demo_at_a_terminal. It has to stay well above the longest sleep asked of slow_case, which is
// 2000 ms.
constexpr std::chrono::seconds kDemoLimit(120);

// `program` (the demo suite or a copy of it) with `args`; the caller's own HARNESS_* and DEMO_*
// settings never leak into the run, only `env` does.
testkit::Command demo_command(const std::string& program, std::vector<std::string> args,
                              const Env& env) {
  // The first element is the program itself; the arguments follow one by one, in the order given.
  testkit::Command command({program});
  for (std::string& arg : args) {
    command.arg(std::move(arg));
  }
  // The removal has to come before the loop below, because the names in `env` carry the same
  // prefixes. Done afterwards, it would take out a HARNESS_TEST_THREADS that the case had just
  // asked for.
  command.remove_env_prefixed("HARNESS_").remove_env_prefixed("DEMO_");
  for (const auto& [name, value] : env) {
    command.set_env(name, value);
  }
  command.deadline(kDemoLimit);
  return command;
}

// A run that hangs or dies of a signal fails the case.
void check_demo_ended(const testkit::Result<testkit::Output>& run) {
  // A failed check ends the calling case, so the lines below may rely on run.value(). The
  // conditional inside the message reaches for error() only when the result really holds one.
  HARNESS_CHECK_MSG(run.ok(), "could not run the demo suite: {}",
                    run.ok() ? std::string() : harness::debug_form(run.error()));
  const testkit::Output& output = run.value();
  // The time-out is tested before the signal, so a run that was over its limit is reported as a
  // hang, together with the output it had produced by then, and not merely as a death by signal.
  HARNESS_CHECK_MSG(!output.timed_out, "demo suite hung; output so far:\n{}", output.stdout_bytes);
  HARNESS_CHECK_MSG(!output.status.signal().has_value(), "demo suite died: {}; stderr:\n{}",
                    harness::debug_form(output.status), output.stderr_bytes);
}

// Runs `program` with `args` (see demo_command).
ChildResult demo_at(const std::string& program, std::vector<std::string> args, const Env& env = {},
                    std::optional<std::string> stdout_path = std::nullopt) {
  // The flow shared by the pipe-based cases: build the command, run it to its end, check how it
  // ended, then copy out status and text. Only a normal exit gets as far as the last line, which
  // is what makes status.code() meaningful there.
  testkit::Command command = demo_command(program, std::move(args), env);
  // With a path given, standard output goes to that file or device, so the `out` of the result is
  // not where a caller should look for the report.
  if (stdout_path.has_value()) {
    command.stdout_to_file(*stdout_path);
  }
  const testkit::Result<testkit::Output> run = command.run();
  check_demo_ended(run);
  const testkit::Output& output = run.value();
  return ChildResult{output.status.code(), output.stdout_bytes, output.stderr_bytes};
}

ChildResult demo(std::vector<std::string> args, const Env& env = {},
                 std::optional<std::string> stdout_path = std::nullopt) {
  return demo_at(demo_path(), std::move(args), env, std::move(stdout_path));
}

using testkit::contains;

// Steps on by one character after a hit, so overlapping matches count separately: "aa" occurs
// twice in "aaa". An empty `part` matches at every position and gives the length of the text plus
// one.
std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) {
    ++count;
  }
  return count;
}

// Thread numbers, timings and the once-per-process hint differ from run to run.
std::string normalized(const std::string& text) {
  // Turns "thread 'throws_int' (7) failed" into "thread 'throws_int' (N) failed". The leading
  // quote and the word after the bracket keep other bracketed numbers untouched.
  static const testkit::Pattern kThread(R"(' \(\d+\) failed)");
  // Takes exactly two decimals, as in "finished in 0.03s". A change in how the summary prints its
  // time has to be followed here, or each comparison of summaries fails.
  static const testkit::Pattern kFinished(R"(finished in \d+\.\d\ds)");
  std::string out = kThread.replace(text, "' (N) failed");
  out = kFinished.replace(out, "finished in T");
  // The hint goes with whichever case fails first, and with several threads that can be a
  // different case from run to run. Removing it wherever it stands makes the blocks comparable.
  // Each pass shortens the text, so the loop ends.
  for (auto hint = out.find(kStackTraceHint); hint != std::string::npos;
       hint = out.find(kStackTraceHint)) {
    out.erase(hint, kStackTraceHint.size());
  }
  return out;
}

// The "test NAME ... RESULT" lines, sorted.
std::vector<std::string> result_lines(const std::string& out) {
  std::vector<std::string> found;
  for (const std::string& line : testkit::lines_of(out)) {
    // The second condition keeps out lines that also start with "test " but are no results of a
    // case: the "test result: " summary and the "has been running for over" notice.
    if (line.starts_with("test ") && contains(line, " ... ")) {
      found.push_back(line);
    }
  }
  // With several threads the lines come in order of completion, so only a sorted list can be
  // compared between runs. Where the order itself matters, run_order is the one to use.
  std::sort(found.begin(), found.end());
  return found;
}

// Everything from the first "failures:" (or "successes:") to the end.
std::string tail_from(const std::string& out, std::string_view marker) {
  // The marker itself is part of the returned text. A missing marker gives an empty string, not an
  // error.
  const auto pos = out.find(marker);
  return pos == std::string::npos ? std::string() : out.substr(pos);
}

// Returns the first summary line with its time already replaced by T, so callers write "finished
// in T" in what they expect. Without a summary the result is empty and matches none of those
// texts.
std::string summary_line(const std::string& out) {
  for (const std::string& line : testkit::lines_of(out)) {
    if (line.starts_with("test result: ")) {
      return normalized(line);
    }
  }
  return {};
}

HARNESS_CASE(full_run_reports_every_case_and_fails) {
  // One thread makes the order of the cases predictable, which the checks on the first line, the
  // last line and the place of the hint depend on.
  const ChildResult r = demo({"--test-threads", "1"});
  HARNESS_CHECK_EQ(r.exit_code, 101, "exit status with failed cases");
  HARNESS_CHECK_EQ(r.err, std::string(), "nothing on stderr");
  HARNESS_CHECK(r.out.starts_with("\nrunning 25 tests\n"));
  // The 18 entries cover each kind of result once. The other seven chatter cases are left to the
  // totals in the summary. A case that is expected to fail shows this in its printed name, and its
  // result is turned round: failing is "ok", passing is "FAILED".
  const std::map<std::string, std::string> expected = {
      {"chatter_0", "ok"},
      {"fails_check", "FAILED"},
      {"fails_equality", "FAILED"},
      {"fails_with_markup", "FAILED"},
      {"ignored_plain", "ignored"},
      {"ignored_with_reason", "ignored, needs a network"},
      {"lock_a_fails_holding_it", "FAILED"},
      {"lock_b_still_available", "ok"},
      {"passes", "ok"},
      {"prints_and_passes", "ok"},
      {"should_fail_and_does - should fail", "ok"},
      {"should_fail_but_passes - should fail", "FAILED"},
      {"should_fail_with_other_text - should fail", "FAILED"},
      {"slow_case", "ok"},
      {"throws_int", "FAILED"},
      {"throws_runtime_error", "FAILED"},
      {"value_of_empty", "FAILED"},
      {"writes_to_closed_pipe", "ok"},
  };
  for (const auto& [name, result] : expected) {
    // The newlines on both sides pin the whole line. Without them "passes" would also be found
    // with a longer result behind it, and "ignored" would accept "ignored, needs a network".
    HARNESS_CHECK_MSG(contains(r.out, fmt::format("\ntest {} ... {}\n", name, result)),
                      "no line for {} with {}", name, result);
  }
  // With one thread the cases run in byte order of their names.
  const std::vector<std::string> lines = testkit::lines_of(r.out);
  HARNESS_CHECK_EQ(lines[2], std::string("test chatter_0 ... ok"), "first case");
  HARNESS_CHECK_EQ(lines[26], std::string("test writes_to_closed_pipe ... ok"), "last case");

  HARNESS_CHECK(r.out.ends_with("\n\n"));
  // The 14 are the eight chatter cases and passes, prints_and_passes, lock_b_still_available,
  // should_fail_and_does, slow_case and writes_to_closed_pipe. A case added to the demo changes
  // these numbers and those in most of the filter and listing checks below.
  HARNESS_CHECK_EQ(summary_line(r.out),
                   std::string("test result: FAILED. 14 passed; 9 failed; 2 ignored; 0 measured; "
                               "0 filtered out; finished in T"),
                   "summary");
  // "failures:" heads two sections: first the captured blocks, then the bare names. This text
  // matches the second, where the names follow at once, in byte order and without the "- should
  // fail" ending.
  HARNESS_CHECK_MSG(
      contains(r.out,
               "\nfailures:\n    fails_check\n    fails_equality\n    fails_with_markup\n"
               "    lock_a_fails_holding_it\n    should_fail_but_passes\n"
               "    should_fail_with_other_text\n    throws_int\n    throws_runtime_error\n"
               "    value_of_empty\n\ntest result: "),
      "names of the failed cases");

  // The search finds the first of the two "failures:" headings, so this text holds the blocks as
  // well as the list of names and the summary.
  const std::string failures = normalized(tail_from(r.out, "\nfailures:\n"));
  // The text stops before the line number, so that edits to the demo's source don't break it. The
  // captured output of the case comes first and the failure message follows in the same block.
  const std::string_view kEqualityBlock =
      "---- fails_equality stdout ----\n"
      "before the failure\n"
      "thread 'fails_equality' (N) failed at harness/tests/demo_suite.cc:";
  HARNESS_CHECK_MSG(contains(failures, kEqualityBlock), "equality block in {}", failures);
  // Strings are shown in escaped form: the demo's value holds a real tab and plain quotes, and the
  // report must print them as \t and \". The backslashes are doubled here once more for C++.
  HARNESS_CHECK_MSG(contains(failures,
                             ":\nassertion `left == right` failed: text for case\n"
                             "  left: \"tab\\there \\\"quoted\\\"\"\n"
                             " right: \"expected\"\n\n"),
                    "equality message in {}", failures);
  // An exception that was thrown directly has no source place, so the line ends with "failed:"
  // where a failed check continues with "failed at" and the file.
  HARNESS_CHECK_MSG(contains(failures,
                             "---- throws_runtime_error stdout ----\n"
                             "thread 'throws_runtime_error' (N) failed:\ndisk on fire\n\n"),
                    "std::exception text in {}", failures);
  // The demo throws the integer 42, which is no std::exception and has no text to show.
  HARNESS_CHECK(contains(failures, "thread 'throws_int' (N) failed:\nunknown exception\n"));
  HARNESS_CHECK(contains(failures, "failed at harness/tests/demo_suite.cc:"));
  HARNESS_CHECK(contains(failures, "\nbad optional access\n"));
  // This note belongs to should_fail_but_passes, whose body is empty.
  HARNESS_CHECK(contains(failures, "note: test did not fail as expected\n"));
  // The demo asks for a failure containing "expected". "something else" lacks it and gets this
  // note, while should_fail_and_does fails with "expected breakage", which contains it and
  // therefore counts as passed.
  HARNESS_CHECK(contains(failures,
                         "note: failure did not contain expected string\n"
                         "      failure message: `\"something else\"`,\n"
                         " expected substring: `\"expected\"`\n"));
  // The hint comes once, with the first failure of the process.
  HARNESS_CHECK_EQ(count_of(r.out, kStackTraceHint), 1u, "hints");
  // In byte order the eight chatter cases run first and pass, so on one thread fails_check is the
  // first failure and the hint must stand right behind its message.
  HARNESS_CHECK(contains(r.out, "assertion failed: 1 + 1 == 3\n" + std::string(kStackTraceHint)));
}

HARNESS_CASE(one_and_sixteen_threads_agree) {
  // The run on one thread is the reference. The other two ask for 16 threads, once by option and
  // once by environment variable, so both ways of setting the count are covered.
  const ChildResult one = demo({"--test-threads", "1"});
  const ChildResult sixteen = demo({"--test-threads", "16"});
  const ChildResult from_env = demo({}, {{"HARNESS_TEST_THREADS", "16"}});
  for (const ChildResult* r : {&sixteen, &from_env}) {
    HARNESS_CHECK_EQ(r->exit_code, one.exit_code, "exit status");
    HARNESS_CHECK_MSG(result_lines(r->out) == result_lines(one.out), "result lines differ:\n{}",
                      r->out);
    // Unlike the result lines, this part is not sorted before the comparison: the harness itself
    // has to list failures in the same order however the threads finished. Only thread numbers,
    // time and hint are evened out.
    HARNESS_CHECK_EQ(normalized(tail_from(r->out, "\nfailures:\n")),
                     normalized(tail_from(one.out, "\nfailures:\n")), "failures and summary");
  }
}

HARNESS_CASE(failing_lock_holder_never_blocks_the_next_case) {
  // On one thread lock_a runs first, so lock_b passes only if the failure gave the lock back. On
  // two threads they may overlap and lock_b has to wait for it. A lock that stayed held would show
  // as a run over kDemoLimit.
  for (const char* threads : {"1", "2"}) {
    const ChildResult r = demo({"lock_", "--test-threads", threads});
    HARNESS_CHECK(contains(r.out, "test lock_a_fails_holding_it ... FAILED\n"));
    HARNESS_CHECK(contains(r.out, "test lock_b_still_available ... ok\n"));
    // The filter "lock_" picks two of the 25 cases, which leaves 23 filtered out.
    HARNESS_CHECK_EQ(summary_line(r.out),
                     std::string("test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; "
                                 "23 filtered out; finished in T"),
                     "summary with {} threads", threads);
  }
}

HARNESS_CASE(option_errors_go_to_stderr_with_status_101) {
  struct Case {
    std::vector<std::string> args;
    std::string_view message;
  };
  // Each message is the complete text between "error: " and the line end, since the check compares
  // all of standard error. The rows cover bad values, options that exclude each other, options
  // that need -Z unstable-options, an unknown option and a missing argument.
  const Case kCases[] = {
      {{"--test-threads", "0"}, "argument for --test-threads must not be 0"},
      {{"--test-threads", "many"},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--ignored", "--include-ignored"},
       "the options --include-ignored and --ignored are mutually exclusive"},
      {{"--format", "yaml"},
       "argument for --format must be pretty, terse, json or junit (was yaml)"},
      {{"--color", "purple"}, "argument for --color must be auto, always, or never (was purple)"},
      {{"--format", "json"}, "the \"json\" format is only accepted with -Z unstable-options"},
      {{"--format", "junit"}, "the \"junit\" format is only accepted with -Z unstable-options"},
      {{"--shuffle"}, "the \"shuffle\" flag is only accepted with -Z unstable-options"},
      {{"--shuffle-seed", "1"},
       "the \"shuffle-seed\" flag is only accepted with -Z unstable-options"},
      {{"--fail-fast"}, "the \"fail-fast\" flag is only accepted with -Z unstable-options"},
      {{"--report-time"}, "the \"report-time\" flag is only accepted with -Z unstable-options"},
      {{"--bogus"}, "Unrecognized option: 'bogus'"},
      {{"--skip"}, "Argument to option 'skip' missing"},
  };
  for (const Case& c : kCases) {
    const ChildResult r = demo(c.args);
    HARNESS_CHECK_EQ(r.exit_code, 101, "exit status for {}", fmt::join(c.args, " "));
    HARNESS_CHECK_EQ(r.err, "error: " + std::string(c.message) + "\n", "stderr for {}",
                     fmt::join(c.args, " "));
    // An empty standard output shows that the command line is judged before anything of the report
    // is written, even the "running" line.
    HARNESS_CHECK_EQ(r.out, std::string(), "stdout for {}", fmt::join(c.args, " "));
  }
  // The same kind of mistake made through the environment has its own wording, which names the
  // variable instead of the option.
  const ChildResult env_error = demo({}, {{"HARNESS_TEST_THREADS", "lots"}});
  HARNESS_CHECK_EQ(env_error.exit_code, 101, "bad thread count in the environment");
  HARNESS_CHECK_EQ(env_error.err,
                   std::string("error: HARNESS_TEST_THREADS is `lots`, should be a positive "
                               "integer.\n"),
                   "environment error");
}

HARNESS_CASE(help_prints_usage_and_succeeds) {
  for (const char* flag : {"-h", "--help"}) {
    const ChildResult r = demo({flag});
    HARNESS_CHECK_EQ(r.exit_code, 0, "exit status of {}", flag);
    // The usage line repeats the program path exactly as the child was started, so it is compared
    // with demo_path() and not with a fixed name.
    HARNESS_CHECK_MSG(r.out.starts_with("Usage: " + demo_path() + " [OPTIONS] [FILTERS...]\n"),
                      "usage of {}: {}", flag, r.out.substr(0, 100));
    HARNESS_CHECK(contains(r.out, "--test-threads n_threads"));
  }
}

HARNESS_CASE(list_prints_names_and_a_count) {
  const ChildResult all = demo({"--list"});
  HARNESS_CHECK_EQ(all.exit_code, 0, "exit status");
  const std::vector<std::string> lines = testkit::lines_of(all.out);
  HARNESS_CHECK_EQ(lines.size(), 27u, "25 names, an empty line and the count");
  HARNESS_CHECK_EQ(lines[0], std::string("chatter_0: test"), "first");
  HARNESS_CHECK_EQ(lines[24], std::string("writes_to_closed_pipe: test"), "last");
  HARNESS_CHECK(std::is_sorted(lines.begin(), lines.begin() + 25));
  HARNESS_CHECK(all.out.ends_with("\n\n25 tests, 0 benchmarks\n"));

  struct Case {
    std::vector<std::string> args;
    std::string_view out;
  };
  // The rows fix the edge cases of a listing: "1 test" in the singular, no empty line in front of
  // the count when nothing matches, and no count at all with -q.
  const Case kCases[] = {
      {{"--list", "--ignored"},
       "ignored_plain: test\nignored_with_reason: test\n\n2 tests, 0 benchmarks\n"},
      {{"--list", "--exact", "passes"}, "passes: test\n\n1 test, 0 benchmarks\n"},
      {{"--list", "nothing"}, "0 tests, 0 benchmarks\n"},
      {{"--list", "-q", "chatter_1"}, "chatter_1: test\n"},
  };
  for (const Case& c : kCases) {
    const ChildResult r = demo(c.args);
    HARNESS_CHECK_EQ(r.out, std::string(c.out), "listing for {}", fmt::join(c.args, " "));
    HARNESS_CHECK_EQ(r.exit_code, 0, "exit status for {}", fmt::join(c.args, " "));
  }
}

HARNESS_CASE(filters_exact_and_skip_select_cases) {
  struct Case {
    std::vector<std::string> args;
    std::string_view running;
    std::string_view summary;
    int exit_code;
  };
  // The summary texts break off after the number of filtered cases, and the check adds the rest.
  // That number is 25 minus the cases selected: "chatter" picks 8 and leaves 17. Several filters
  // add up, so "passes" and "fails_check" pick four: passes, prints_and_passes,
  // should_fail_but_passes and fails_check. Skips are then taken away: 8 less chatter_1 and
  // chatter_2 is 6. With --bench, plain cases are selected but reported as ignored.
  const Case kCases[] = {
      {{"chatter"}, "running 8 tests", "ok. 8 passed; 0 failed; 0 ignored; 0 measured; 17", 0},
      {{"chatter_1", "--exact"},
       "running 1 test",
       "ok. 1 passed; 0 failed; 0 ignored; 0 measured; 24",
       0},
      {{"--exact", "chatter"},
       "running 0 tests",
       "ok. 0 passed; 0 failed; 0 ignored; 0 measured; 25",
       0},
      {{"nothing_matches"},
       "running 0 tests",
       "ok. 0 passed; 0 failed; 0 ignored; 0 measured; 25",
       0},
      {{"chatter", "--skip", "_1", "--skip", "_2"},
       "running 6 tests",
       "ok. 6 passed; 0 failed; 0 ignored; 0 measured; 19",
       0},
      {{"passes", "fails_check"},
       "running 4 tests",
       "FAILED. 2 passed; 2 failed; 0 ignored; 0 measured; 21",
       101},
      {{"ignored"}, "running 2 tests", "ok. 0 passed; 0 failed; 2 ignored; 0 measured; 23", 0},
      {{"--ignored"}, "running 2 tests", "ok. 2 passed; 0 failed; 0 ignored; 0 measured; 23", 0},
      {{"--include-ignored", "ignored"},
       "running 2 tests",
       "ok. 2 passed; 0 failed; 0 ignored; 0 measured; 23",
       0},
      {{"--bench", "chatter"},
       "running 8 tests",
       "ok. 0 passed; 0 failed; 8 ignored; 0 measured; 17",
       0},
  };
  for (const Case& c : kCases) {
    const ChildResult r = demo(c.args);
    const std::string what = fmt::format("{}", fmt::join(c.args, " "));
    // The line end after the count matters: it rejects a header with anything added behind it,
    // such as a shuffle seed.
    HARNESS_CHECK_MSG(r.out.starts_with("\n" + std::string(c.running) + "\n"), "{}: {}", what,
                      r.out.substr(0, 40));
    HARNESS_CHECK_EQ(summary_line(r.out),
                     "test result: " + std::string(c.summary) + " filtered out; finished in T",
                     "summary for {}", what);
    HARNESS_CHECK_EQ(r.exit_code, c.exit_code, "exit status for {}", what);
  }
}

// Returns the captured text of one case, up to the first empty line behind the header. Output that
// itself contains an empty line would be cut there; the chatter cases print none. The text for a
// missing block differs from any output expected here, so it fails the comparison and shows why.
std::string block_of(const std::string& out, const std::string& name) {
  const std::string header = "---- " + name + " stdout ----\n";
  const auto start = out.find(header);
  if (start == std::string::npos) {
    return "<no block>";
  }
  const auto body = start + header.size();
  // Adding 1 keeps the line end of the last line and drops only the empty line: for "a\n\n" the
  // result is "a\n". If no empty line follows, the sum wraps to 0, the length becomes huge and
  // substr returns everything to the end.
  return out.substr(body, out.find("\n\n", body) + 1 - body);
}

HARNESS_CASE(captured_output_is_shown_only_where_asked) {
  const ChildResult hidden = demo({"prints_and_passes"});
  HARNESS_CHECK(!contains(hidden.out, "to stdout"));
  HARNESS_CHECK_EQ(hidden.err, std::string(), "captured standard error");

  const ChildResult shown = demo({"prints_and_passes", "--show-output"});
  // Output written to cout, cerr and clog ends up in one block in the order it was written. As
  // with failures, the heading comes twice, once for the blocks and once for the names.
  HARNESS_CHECK_MSG(contains(shown.out,
                             "\nsuccesses:\n\n---- prints_and_passes stdout ----\n"
                             "to stdout\nto stderr\nto clog\n\n"
                             "\nsuccesses:\n    prints_and_passes\n\ntest result: ok."),
                    "successes block in {}", shown.out);
  HARNESS_CHECK_EQ(shown.err, std::string(), "still captured");

  const std::vector<std::string> args = {"prints_and_passes", "fails_equality", "--test-threads",
                                         "1"};
  // The same run with capture switched off in three ways: two spellings of the option and the
  // environment variable. All must behave alike.
  for (const ChildResult& r : {demo({args[0], args[1], args[2], args[3], "--no-capture"}),
                               demo({args[0], args[1], args[2], args[3], "--nocapture"}),
                               demo(args, {{"HARNESS_TEST_NOCAPTURE", "1"}})}) {
    // On one thread without capture the name is printed before the case runs, so the case's own
    // output continues that line and "ok" lands on a line of its own.
    HARNESS_CHECK(contains(r.out, "test prints_and_passes ... to stdout\nok\n"));
    HARNESS_CHECK(contains(r.err, "to stderr\nto clog\n"));
    // Without capture the failure message goes straight to standard error. The report then has no
    // block to repeat, so the first "failures:" section is empty and only the list of names
    // remains.
    HARNESS_CHECK(contains(r.err, "thread 'fails_equality' ("));
    HARNESS_CHECK(!contains(r.out, "---- fails_equality stdout ----"));
    HARNESS_CHECK(contains(r.out, "\nfailures:\n\nfailures:\n    fails_equality\n"));
  }
}

HARNESS_CASE(parallel_cases_never_mix_captured_output) {
  // Sixteen threads for eight cases let all of them write at the same time.
  const ChildResult r = demo({"chatter", "--test-threads", "16", "--show-output"});
  HARNESS_CHECK_EQ(r.exit_code, 0, "exit status");
  for (int n = 0; n < 8; ++n) {
    const std::string name = "chatter_" + std::to_string(n);
    // Rebuilds the exact 200 lines that chatter prints. Comparing the whole block finds a foreign
    // line, a lost one and a changed order alike.
    std::string expected;
    for (int i = 0; i < 200; ++i) {
      expected += name + " " + std::to_string(i) + "\n";
    }
    HARNESS_CHECK_EQ(block_of(r.out, name), expected, "captured output of {}", name);
  }
}

// Whatever the form, thread count and capture, a slow case gets its notice once and one result.
HARNESS_CASE(slow_cases_get_a_notice_and_one_result) {
  // The notice is due after one second and the case sleeps for two, which leaves about a second of
  // slack on a busy machine before the result could overtake it.
  const Env slow = {{"HARNESS_SLOW_SECONDS", "1"}, {"DEMO_SLEEP_MS", "2000"}};
  const std::string notice = "test slow_case has been running for over 1 seconds\n";
  const ChildResult one = demo({"slow_case", "--test-threads", "1"}, slow);
  // Comparing everything in front of the summary also proves that the notice comes just once and
  // before the result.
  HARNESS_CHECK_EQ(one.out.substr(0, one.out.find("\ntest result")),
                   "\nrunning 1 test\n" + notice + "test slow_case ... ok\n", "one thread");
  const ChildResult four = demo({"slow_case", "passes", "--test-threads", "4"}, slow);
  // A second case runs alongside and its line may fall anywhere, so only the order of notice and
  // result is checked here.
  const auto notice_at = four.out.find(notice);
  const auto result_at = four.out.find("test slow_case ... ok\n");
  HARNESS_CHECK_MSG(
      notice_at != std::string::npos && result_at != std::string::npos && notice_at < result_at,
      "four threads: {}", four.out);
  // Uncaptured, one thread: the name comes first and the result completes its line.
  const ChildResult uncaptured = demo({"slow_case", "--test-threads", "1", "--no-capture"}, slow);
  HARNESS_CHECK_EQ(uncaptured.out.substr(0, uncaptured.out.find("\ntest result")),
                   "\nrunning 1 test\ntest slow_case ... \n" + notice + "ok\n", "uncaptured");
  const ChildResult json = demo(
      {"slow_case", "--test-threads", "1", "-Z", "unstable-options", "--format", "json"}, slow);
  HARNESS_CHECK_EQ(count_of(json.out, R"("event": "timeout", "name": "slow_case")"), 1u,
                   "json notice: {}", json.out);
  HARNESS_CHECK_EQ(count_of(json.out, R"("name": "slow_case", "event": "ok")"), 1u,
                   "json result: {}", json.out);
  // DEMO_SLEEP_MS is not set in this run, so the case sleeps 0 ms and must finish without a
  // notice.
  const ChildResult quick = demo({"slow_case"}, {{"HARNESS_SLOW_SECONDS", "1"}});
  HARNESS_CHECK(!contains(quick.out, "has been running"));
}

// What the JUnit report says of the full run.
HARNESS_CASE(junit_report_is_well_formed) {
  const ChildResult r = demo({"-Z", "unstable-options", "--format", "junit"});
  HARNESS_CHECK_EQ(r.exit_code, 101, "exit status");
  // The parser gives back either the root element or an error text. The error is handled first, as
  // std::get below would throw if the variant held the text.
  auto parsed = parse_xml(r.out);
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    HARNESS_FAIL("JUnit report is not well formed: {}\n{}", *error, r.out);
  }
  const XmlElement& root = std::get<XmlElement>(parsed);
  HARNESS_CHECK_EQ(root.name, std::string("testsuites"), "root element");
  // at() throws when the report has no testsuite element, which fails the case, where plain
  // indexing would be undefined.
  const XmlElement& suite = *root.children_named("testsuite").at(0);
  HARNESS_CHECK_EQ(suite.attributes.at("tests"), std::string("25"), "tests");
  HARNESS_CHECK_EQ(suite.attributes.at("failures"), std::string("9"), "failures");
  HARNESS_CHECK_EQ(suite.attributes.at("skipped"), std::string("2"), "skipped");
  const auto cases = suite.children_named("testcase");
  HARNESS_CHECK_EQ(cases.size(), 25u, "testcase elements");
  std::size_t failures = 0;
  for (const XmlElement* c : cases) {
    const auto failure = c->children_named("failure");
    // Counted from the elements themselves, so that the total in the suite's attribute is checked
    // against what the report really contains.
    failures += failure.size();
    HARNESS_CHECK(c->attributes.count("time") == 1);
    if (c->attributes.at("name") == "fails_with_markup") {
      // The parser has undone the escaping, so the markup characters must come back as the demo
      // wrote them. The \x01 cannot: XML 1.0 allows that character in no form, so the report
      // carries U+FFFD in its place, which is EF BF BD in UTF-8.
      HARNESS_CHECK_EQ(failure.at(0)->attributes.at("message"),
                       std::string("bad <tag> & \"quote\" \xEF\xBF\xBD end"), "escaped message");
    }
  }
  HARNESS_CHECK_EQ(failures, 9u, "failure elements");
}

// Reads each line as a JSON document of its own. The first line that is not JSON fails the calling
// case, so a stray line of plain text in the report cannot go unnoticed.
std::vector<testkit::JsonReading> json_lines(const std::string& out) {
  std::vector<testkit::JsonReading> events;
  for (const std::string& line : testkit::lines_of(out)) {
    testkit::JsonReading event = testkit::read_json(line);
    if (!event.is_json()) {
      HARNESS_FAIL("line is not JSON ({}): {}", event.error, line);
    }
    events.push_back(std::move(event));
  }
  return events;
}

HARNESS_CASE(json_report_is_one_event_per_line) {
  const ChildResult r = demo({"-Z", "unstable-options", "--format", "json", "--test-threads", "4"});
  HARNESS_CHECK_EQ(r.exit_code, 101, "exit status");
  const std::vector<testkit::JsonReading> events = json_lines(r.out);
  // 1 + 25 + 25 + 1 = 52. Ignored cases have a start and a result event too, or the sum would be
  // smaller.
  HARNESS_CHECK_EQ(events.size(), 52u, "suite start, 25 starts, 25 results, suite end");
  HARNESS_CHECK_EQ(events.front().string("event"), "started", "first event");
  HARNESS_CHECK_EQ(events.front().integer("test_count"), 25, "test count");
  const testkit::JsonReading& last = events.back();
  HARNESS_CHECK_EQ(last.string("type"), "suite", "last event type");
  HARNESS_CHECK_EQ(last.string("event"), "failed", "suite result");
  HARNESS_CHECK_EQ(last.integer("passed"), 14, "passed");
  HARNESS_CHECK_EQ(last.integer("failed"), 9, "failed");
  HARNESS_CHECK_EQ(last.integer("ignored"), 2, "ignored");
  // On four threads the events of different cases are mixed. Grouping them by name keeps the order
  // within each case, which is what the loop below checks: "started" first, then exactly one more.
  std::map<std::string, std::vector<std::string>> per_case;
  for (const testkit::JsonReading& e : events) {
    if (e.string("type") == "test") {
      per_case[harness::value_of(e.string("name"))].push_back(harness::value_of(e.string("event")));
    }
    if (e.string("name") == "fails_equality" && e.string("event") == "failed") {
      HARNESS_CHECK(
          harness::value_of(e.string("stdout")).starts_with("before the failure\nthread"));
    }
  }
  HARNESS_CHECK_EQ(per_case.size(), 25u, "cases");
  for (const auto& [name, seq] : per_case) {
    HARNESS_CHECK_MSG(seq.size() == 2 && seq[0] == "started", "events of {}: {}", name,
                      fmt::join(seq, ","));
  }

  const std::vector<testkit::JsonReading> listed =
      json_lines(demo({"-Z", "unstable-options", "--format", "json", "--list", "passes"}).out);
  // "passes" matches passes, prints_and_passes and should_fail_but_passes. They are listed in byte
  // order, so entry 1 is the case passes and entry 4 is the closing event.
  HARNESS_CHECK_EQ(listed.size(), 5u, "discovery, 3 cases, completion");
  HARNESS_CHECK_EQ(listed[1].string("event"), "discovered", "discovered");
  HARNESS_CHECK_EQ(listed[1].string("source_path"), "harness/tests/demo_suite.cc", "source path");
  // The place is where the case's name is written in the demo's source.
  const std::string source =
      testkit::read_file(std::filesystem::path(HARNESS_SOURCE_ROOT) / "harness/tests/demo_suite.cc")
          .value_or("");
  const std::vector<std::string> lines = testkit::lines_of(source);
  const auto line = static_cast<std::size_t>(harness::value_of(listed[1].integer("start_line")));
  const auto start = static_cast<std::size_t>(harness::value_of(listed[1].integer("start_col")));
  const auto end = static_cast<std::size_t>(harness::value_of(listed[1].integer("end_col")));
  HARNESS_CHECK_EQ(static_cast<std::size_t>(harness::value_of(listed[1].integer("end_line"))), line,
                   "one line");
  // Lines and columns count from 1 and the end column lies one behind the name, so end - 1 may
  // equal the length of the line. This check has to come before the next one, which indexes and
  // cuts without looking.
  HARNESS_CHECK_MSG(line >= 1 && line <= lines.size() && start >= 1 && end >= start &&
                        end - 1 <= lines[line - 1].size(),
                    "place {}:{}-{} outside the source", line, start, end);
  // In "HARNESS_CASE(passes) {}" the name begins at column 14 and ends before column 20, so this
  // takes 6 characters from offset 13.
  HARNESS_CHECK_EQ(lines[line - 1].substr(start - 1, end - start), std::string("passes"),
                   "text at the listed place");
  HARNESS_CHECK_EQ(listed[4].integer("tests"), 3, "count");
}

// Picks the same lines as result_lines but leaves them in the order printed. On one thread that is
// the order in which the cases ran.
std::vector<std::string> run_order(const std::string& out) {
  std::vector<std::string> order;
  for (const std::string& line : testkit::lines_of(out)) {
    if (line.starts_with("test ") && contains(line, " ... ")) {
      order.push_back(line);
    }
  }
  return order;
}

HARNESS_CASE(unstable_options_work_behind_the_switch) {
  const std::vector<std::string> shuffled = {"-Z",      "unstable-options", "--shuffle",
                                             "chatter", "--test-threads",   "1"};
  const ChildResult first = demo(shuffled);
  static const testkit::Pattern kSeed(R"(\nrunning 8 tests \(shuffle seed: (\d+)\)\n)");
  const std::optional<testkit::PatternMatch> found_seed = kSeed.search(first.out);
  HARNESS_CHECK_MSG(found_seed.has_value(), "seed line in {}", first.out);
  // Group 1 of the match is the seed that the harness chose and printed. Passing it back must give
  // the same order again, whether by --shuffle-seed or by the environment variable, and neither
  // needs --shuffle beside it.
  const std::string seed = (*found_seed)[1];
  const ChildResult replay =
      demo({"-Z", "unstable-options", "--shuffle-seed", seed, "chatter", "--test-threads", "1"});
  HARNESS_CHECK_MSG(run_order(replay.out) == run_order(first.out), "replayed order differs:\n{}",
                    replay.out);
  const ChildResult via_env = demo({"-Z", "unstable-options", "chatter", "--test-threads", "1"},
                                   {{"HARNESS_TEST_SHUFFLE_SEED", seed}});
  HARNESS_CHECK(run_order(via_env.out) == run_order(first.out));

  const ChildResult fast = demo({"-Z", "unstable-options", "--fail-fast", "--test-threads", "1"});
  const std::vector<std::string> fast_order = run_order(fast.out);
  // In byte order the eight chatter cases pass and fails_check is the first to fail, so nothing
  // after it may run. One thread is needed, since with more of them other cases could already be
  // under way.
  HARNESS_CHECK_EQ(fast_order.size(), 9u, "eight chatter cases, then fails_check");
  HARNESS_CHECK_EQ(fast_order.back(), std::string("test fails_check ... FAILED"), "last");
  HARNESS_CHECK_EQ(fast.exit_code, 101, "exit status");

  const ChildResult timed = demo({"-Z", "unstable-options", "--report-time", "passes", "--exact"});
  static const testkit::Pattern kTimed(R"(\ntest passes \.\.\. ok <\d+\.\d{3}s>\n)");
  HARNESS_CHECK_MSG(kTimed.found_in(timed.out), "timed line in {}", timed.out);

  // The sleep of 1100 ms takes slow_case over the limit, which makes it fail although its body
  // succeeds. The case passes runs beside it to show that a quick one is not affected.
  const ChildResult limited =
      demo({"-Z", "unstable-options", "--ensure-time", "slow_case", "passes", "--exact"},
           {{"HARNESS_TEST_TIME_UNIT", "1000,1000"}, {"DEMO_SLEEP_MS", "1100"}});
  // The times shown are the machine's: load only lengthens them, so they are not compared.
  HARNESS_CHECK(contains(limited.out, "test slow_case ... FAILED (time limit exceeded) <"));
  HARNESS_CHECK(contains(limited.out, "\nfailures (time limit exceeded):\n    slow_case\n"));
  HARNESS_CHECK(contains(limited.out, "test passes ... ok <"));
  HARNESS_CHECK_EQ(limited.exit_code, 101, "exit status over the time limit");
}

HARNESS_CASE(terse_colour_and_backtrace_forms) {
  const ChildResult terse = demo({"-q", "chatter"});
  // In the terse form each passed case is a single dot, so eight cases give eight dots on one
  // line.
  HARNESS_CHECK_EQ(normalized(terse.out),
                   std::string("\nrunning 8 tests\n........\ntest result: ok. 8 passed; 0 failed; "
                               "0 ignored; 0 measured; 17 filtered out; finished in T\n\n"),
                   "terse run");
  const ChildResult colour = demo({"--color", "always", "passes", "--exact"});
  // The escape sequences are the standard terminal ones for green text and for reset; only the
  // word "ok" stands between them.
  HARNESS_CHECK(contains(colour.out, "test passes ... \x1b[32mok\x1b[0m\n"));
  HARNESS_CHECK(!contains(demo({"passes", "--exact"}).out, "\x1b["));

  const ChildResult traced = demo({"fails_check", "--exact"}, {{"HARNESS_BACKTRACE", "1"}});
  // The question is put to this process and the answer taken to hold for the demo, so both have to
  // be built with the same support for stack traces.
  if (!harness::stack_traces_supported()) {
    // A build without libdw (a cross target) says in one line that it has no trace to give.
    HARNESS_CHECK_MSG(contains(traced.out,
                               "assertion failed: 1 + 1 == 3\nstack backtrace: not "
                               "available (this build has no libdw to read one)\n"),
                      "no line about the missing trace in {}", traced.out);
    // The hint tells how to get a trace, so it must be gone once a trace was asked for, even if
    // none can be given.
    HARNESS_CHECK(!contains(traced.out, kStackTraceHint));
    return;
  }
  HARNESS_CHECK_MSG(contains(traced.out, "assertion failed: 1 + 1 == 3\nstack backtrace:\n"),
                    "no stack trace in {}", traced.out);
  // The trace starts below the check machinery; functions with external linkage are named (the
  // case itself is file-local here).
  HARNESS_CHECK(!contains(traced.out, "harness::fail("));
  HARNESS_CHECK_MSG(contains(traced.out, "harness::execute_case("), "no named frame in {}",
                    traced.out);
  HARNESS_CHECK(!contains(traced.out, kStackTraceHint));
#ifndef NDEBUG
  // Built with debug information (the Debug presets): the first frame is the failing case, with
  // the file and line of the check.
  static const testkit::Pattern kFirstFrame(
      "stack backtrace:\n   0: [^\n]*fails_check\\(\\)\n +at "
      "[^\n]*harness/tests/demo_suite\\.cc:\\d+");
  HARNESS_CHECK_MSG(kFirstFrame.found_in(traced.out), "first frame not the case in {}", traced.out);
#endif

  // Without debug information, as in a release build, a frame keeps the plain form: the exported
  // name and the binary, no source line.
  const std::string stripped =
      testkit::sibling_executable("harness_demo_suite_nodebug" +
                                  std::string(testkit::sys::kExecutableSuffix))
          .string();
  const ChildResult plain =
      demo_at(stripped, {"fails_check", "--exact"}, {{"HARNESS_BACKTRACE", "1"}});
  HARNESS_CHECK_MSG(contains(plain.out, "harness::execute_case(") &&
                        contains(plain.out, "\n             at " + stripped + "\n"),
                    "no plain frame in {}", plain.out);
  // The failure message above the trace names demo_suite.cc itself, so the search for source
  // places must be confined to the frames. If the heading were missing, substr would throw and
  // fail the case.
  const std::string frames = plain.out.substr(plain.out.find("stack backtrace:\n"));
  HARNESS_CHECK_MSG(!contains(frames, "demo_suite.cc:") && !contains(frames, "runner.cc:"),
                    "source lines without debug information in {}", frames);
}

#ifndef _WIN32
// Runs the demo suite with `args` and its standard output on a terminal; returns what reached the
// terminal (lines end in "\r\n" there).
ChildResult demo_at_a_terminal(std::vector<std::string> args) {
  // The terminal has to exist before the child starts, because the child's standard output is
  // opened by the terminal's path. Standard error is still collected through the command.
  testkit::PseudoTerminal terminal = testkit::value_of(testkit::PseudoTerminal::open());
  testkit::Command command = demo_command(demo_path(), std::move(args), {});
  testkit::RunningChild child =
      testkit::value_of(command.stdout_to_file(terminal.terminal_path()).start());
  // Reads to the end before waiting for the child. A terminal buffers only a little, so in the
  // reverse order a child with much to print would block in its write while this side waited for
  // it to exit.
  const testkit::TerminalText text = testkit::value_of(terminal.read_until_closed(kDemoLimit));
  HARNESS_CHECK_MSG(!text.timed_out, "demo suite held the terminal; so far:\n{}", text.bytes);
  const testkit::Result<testkit::Output> run = child.wait();
  check_demo_ended(run);
  // The text comes from the terminal and not from the collected output, which has nothing of what
  // was written there.
  return ChildResult{run.value().status.code(), text.bytes, run.value().stderr_bytes};
}
#endif

// `--color auto` colours only when standard output is a terminal and the cases run on one thread.
HARNESS_CASE(auto_colour_needs_a_terminal_and_one_thread) {
  struct Row {
    std::string_view label;
    bool at_a_terminal;
    std::string threads;
    bool coloured;
  };
  // The second and third rows each change one condition of the first, so a rule that looked at
  // only one of the two would fail in one of them.
  const Row rows[] = {
      {"a terminal, one thread", true, "1", true},
      {"a terminal, two threads", true, "2", false},
      {"a pipe, one thread", false, "1", false},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"--color",   "auto",   "--test-threads",
                                     row.threads, "passes", "--exact"};
#ifdef _WIN32
    // A Windows console is no pseudo-terminal a test can open; only the pipe row applies there.
    if (row.at_a_terminal) {
      continue;
    }
    const ChildResult r = demo(args);
#else
    const ChildResult r = row.at_a_terminal ? demo_at_a_terminal(std::move(args)) : demo(args);
#endif
    HARNESS_CHECK_EQ(r.exit_code, 0, "{}: exit status; stderr: {}", row.label, r.err);
    // The report must be there at all, or a missing colour would prove nothing.
    HARNESS_CHECK_MSG(contains(r.out, "test passes ... "), "{}: no report in {:?}", row.label,
                      r.out);
    HARNESS_CHECK_EQ(contains(r.out, "\x1b["), row.coloured, "{}: coloured in {:?}", row.label,
                     r.out);
    if (row.coloured) {
      // The text ends at the reset sequence without a line end, because a terminal turns "\n" into
      // "\r\n".
      HARNESS_CHECK_MSG(contains(r.out, "test passes ... \x1b[32mok\x1b[0m"),
                        "{}: no green ok in {:?}", row.label, r.out);
    }
  }
}

HARNESS_CASE(logfile_is_deprecated_but_written) {
  testkit::Result<testkit::TempDir> dir = testkit::TempDir::create("harness_test-");
  HARNESS_CHECK_MSG(dir.ok(), "no temporary directory: {}",
                    dir.ok() ? std::string() : harness::debug_form(dir.error()));
  const std::filesystem::path log = dir.value().path() / "report.log";
  // The three filters select six cases, and each gets one line in the log. One of them fails, so
  // the run does not succeed; this case looks only at the warning and the log.
  const ChildResult r = demo({"--logfile", log.string(), "passes", "fails_check", "ignored"});
  const std::string written = testkit::read_file(log).value_or("");
  HARNESS_CHECK_EQ(r.err, std::string("warning: `--logfile` is deprecated\n"), "warning");
  std::vector<std::string> lines = testkit::lines_of(written);
  // The number of threads is left open here, so the lines may come in any order. The expected list
  // is written in byte order, in which "failed " sorts before "failed:" because a space is smaller
  // than a colon.
  std::sort(lines.begin(), lines.end());
  HARNESS_CHECK_MSG(
      lines == (std::vector<std::string>{
                   "failed fails_check",
                   // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): long lines split
                   "failed: test did not "
                   "fail as expected should_fail_but_passes",
                   "ignored ignored_plain",
                   "ignored: needs a network "
                   "ignored_with_reason",
                   "ok passes", "ok prints_and_passes"}),
      "log lines: {}", fmt::join(lines, " | "));
}

HARNESS_CASE(failed_report_writes_exit_101) {
  // A run, a listing and the help text would each exit with 0 if their output could be written, so
  // the 101 can only come from the failed write.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"passes", "--exact"}, std::vector<std::string>{"--list"},
        std::vector<std::string>{"--help"}}) {
    // /dev/full is a Linux device that accepts being opened but fails each write with ENOSPC, the
    // error behind "No space left on device".
    const ChildResult r = demo(args, {}, "/dev/full");
    HARNESS_CHECK_EQ(r.exit_code, 101, "exit status for {} into a full device",
                     fmt::join(args, " "));
    HARNESS_CHECK_MSG(
        r.err.starts_with("error: io error when ") && contains(r.err, "No space left on device"),
        "error message: {}", r.err);
  }
}

// HARNESS_CASE(name) defines name_case, which is why a case whose own name ends in "case" appears
// with the ending twice. This is the only table main hands over, so a new case needs an entry here
// as well.
constexpr TestCase kCases[] = {
    full_run_reports_every_case_and_fails_case,
    one_and_sixteen_threads_agree_case,
    failing_lock_holder_never_blocks_the_next_case_case,
    option_errors_go_to_stderr_with_status_101_case,
    help_prints_usage_and_succeeds_case,
    list_prints_names_and_a_count_case,
    filters_exact_and_skip_select_cases_case,
    captured_output_is_shown_only_where_asked_case,
    parallel_cases_never_mix_captured_output_case,
    slow_cases_get_a_notice_and_one_result_case,
    junit_report_is_well_formed_case,
    json_report_is_one_event_per_line_case,
    unstable_options_work_behind_the_switch_case,
    terse_colour_and_backtrace_forms_case,
    auto_colour_needs_a_terminal_and_one_thread_case,
    logfile_is_deprecated_but_written_case,
    failed_report_writes_exit_101_case,
};

}  // namespace
}  // namespace harness::testing

int main(int argc, char** argv) {
  // Called before the cases run, and so before any of them starts a child process.
  testkit::end_cleanly_on_stop_signals();
  return harness::run_static_tables(argc, argv, {harness::testing::kCases});
}
