/*
 * Runs the test program as a child for one scenario and compares what it reports, how it exits and
 * what it leaves on disk with the scenario. Control starts in `run_scenario`, which lays out a
 * workspace, lets `command_for` turn the scenario into arguments and environment, runs the child
 * and hands its parsed output to the checks. The workspace paths link both halves: the child is
 * pointed at them before the run, and the checks look at them afterwards. Directories and the
 * reference copy must therefore exist before the command runs.
 */
#include "tests/faults/scenario_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "harness/check.h"
#include "harness/debug_form.h"
#include "testkit/command.h"
#include "testkit/files.h"
#include "testkit/own_executable.h"
#include "testkit/text.h"
#include "tests/case_messages.h"
#include "tests/faults/harness_report.h"
#include "tests/faults/message_pattern.h"
#include "tests/support/sandbox.h"
#include "tests/support/tovin_locate.h"
#include "utf8/utf8.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

// The exit status wanted when at least one case is expected to fail; otherwise `run_scenario`
// wants 0.
constexpr int kFailureStatus = 101;

// Variables of the caller's environment that would change what the child prints or runs.
constexpr std::string_view kInheritedVariablesToDrop[] = {
    support::kRunnerVariable, "HARNESS_BACKTRACE",          "HARNESS_TEST_NOCAPTURE",
    "HARNESS_SLOW_SECONDS",   faults::kStartRecordVariable, faults::kRunRecordVariable};

// A program built beside this one.
fs::path sibling(std::string_view name) {
  // The sibling's path depends on this program's own, so an unknown own path gets its own message
  // instead of looking like an unbuilt program.
  HARNESS_CHECK_MSG(!testkit::own_executable().empty(), "cannot find this program's own path");
  fs::path path = testkit::sibling_executable(name);
  HARNESS_CHECK_MSG(testkit::exists_followed(path), "{} must be built beside this program ({})",
                    name, testkit::display_path(path));
  return path;
}

// Creates missing parents too, and a directory that already exists is no error. The `error_code`
// overload turns a filesystem failure into a failed check that names the path.
void make_directory(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  HARNESS_CHECK_MSG(!error, "cannot create {}: {}", testkit::display_path(path), error.message());
}

// The reference copy as the scenario wants it, made from the copy committed in the source tree
// (read relative to this program's working directory, the source root under CTest).
std::optional<std::string> reference_variant(ReferenceCopy copy) {
  // Answered before any reading, so scenarios without a copy do not depend on the committed file.
  // The empty optional makes `run_scenario` write nothing.
  if (copy == ReferenceCopy::kAbsent) {
    return std::nullopt;
  }
  const testkit::Result<std::string> committed =
      testkit::read_utf8_file(fs::path(cases::messages::kReferenceCopyPath));
  HARNESS_CHECK_MSG(committed.ok(),
                    "the committed reference copy {} must be readable from the working directory",
                    cases::messages::kReferenceCopyPath);
  std::string text = committed.value();
  switch (copy) {
    case ReferenceCopy::kPaddedWithWhiteSpace:
      return " \n\t\n" + text + "\n\n \t";
    case ReferenceCopy::kChangedInside: {
      // Only the first "Skip" is changed, to a word of the same length. The check comes first
      // because `replace` would throw on `npos`.
      const std::size_t at = text.find("Skip");
      HARNESS_CHECK_MSG(at != std::string::npos, "the reference copy holds no \"Skip\" to change");
      text.replace(at, 4, "Pass");
      return text;
    }
    case ReferenceCopy::kNotUtf8:
      // The byte 0xFF occurs nowhere in valid UTF-8, so this one insertion spoils the text
      // wherever it lands, even between the bytes of a longer character.
      text.insert(text.size() / 2, "\xFF");
      return text;
    default:
      return text;
  }
}

struct Workspace {
  support::Sandbox root;  // in this program's own temporary directory
  fs::path temp_dir;      // the child's TMPDIR: must be empty after the run
  fs::path work_dir;      // the child's working directory
  fs::path start_record;  // created by the stand-in if it is ever started
  fs::path run_record;    // one line per start of the stand-in (kRunRecordVariable)
};

// Only builds the command; nothing is started here. The order of the environment calls matters,
// since later ones override earlier ones.
testkit::Command command_for(const Scenario& scenario, const Workspace& space) {
  // `env -C` starts the program in its own working directory without a shell in between.
  testkit::Command command(
      {"env", "-C", space.work_dir.string(), sibling("version_changelog").string()});
  if (scenario.every_case) {
    // no filter: every case
  } else {
    command.arg("--exact");
    for (const CaseExpectation& expected : scenario.cases) {
      command.arg(expected.case_name);
    }
  }
  // Wanted and forbidden texts may come from cases that pass. Without their output in the report,
  // the absence of a forbidden text would prove nothing.
  if (!scenario.lines_expected.empty() || !scenario.texts_forbidden.empty()) {
    command.arg("--show-output");
  }
  // Must come before the `set_env` calls below: the runner, start record and run record variables
  // are in this list and are set again for the child where needed.
  for (const std::string_view name : kInheritedVariablesToDrop) {
    command.remove_env(std::string(name));
  }
  command.set_env("TMPDIR",
                  scenario.temp_root == TempRoot::kPrivate ? space.temp_dir.string() : "");
  command.set_env(kRunRecordVariable, space.run_record.string());
  if (scenario.launch == Launch::kMissingExecutable) {
    command.set_env(support::kTovinVariable, (space.root.path() / "missing" / "tovin").string());
    // Were a child started after all, the stand-in behind this runner would leave the record.
    command.set_env(support::kRunnerVariable, sibling("faulty_tovin").string());
    command.set_env(kStartRecordVariable, space.start_record.string());
  } else {
    // The start record's path is not handed over here, so the closing check in `run_scenario` that
    // no such file exists can apply to every scenario.
    command.set_env(support::kTovinVariable, sibling("faulty_tovin").string());
  }
  if (scenario.fault == Fault::kNone) {
    command.remove_env(kFaultVariable);
  } else {
    command.set_env(kFaultVariable, std::string(fault_name(scenario.fault)));
  }
  return command;
}

// One expected failure is enough, because a single failed case makes the whole program fail.
// `every_case` takes precedence over `cases`, as it does in `command_for`.
bool expects_failure(const Scenario& scenario) {
  if (scenario.every_case) {
    return scenario.every_case->outcome != Outcome::kPasses;
  }
  for (const CaseExpectation& expected : scenario.cases) {
    if (expected.outcome != Outcome::kPasses) {
      return true;
    }
  }
  return false;
}

// Checks the table entry itself, before anything runs. A `kNoFault` or `kFaultUnseen` scenario
// with one `fails_with` gives true against false and is rejected, as is a `kFaultCaught` scenario
// whose cases all pass.
void check_kind(const Scenario& scenario) {
  const bool fails = expects_failure(scenario);
  HARNESS_CHECK_MSG(fails == (scenario.kind == Kind::kFaultCaught),
                    "scenario {}: a caught fault must fail a case, and only a caught fault may",
                    scenario.name);
}

// The name is a separate parameter because `expected.case_name` is unused when the expectation
// comes from `every_case`.
void check_case(const CaseExpectation& expected, std::string_view name, const Report& report,
                const Workspace& space, std::string_view shown) {
  const auto verdict = report.verdicts.find(std::string(name));
  HARNESS_CHECK_MSG(verdict != report.verdicts.end(), "no result line for case {} in:\n{}", name,
                    shown);
  if (expected.outcome == Outcome::kPasses) {
    HARNESS_CHECK_MSG(verdict->second == "ok", "case {} must pass, but is {}:\n{}", name,
                      verdict->second, shown);
    // A passing case has no message to compare. That it is not in the closing failures list
    // follows from `check_report`, which holds that list to the number of expected failures.
    return;
  }
  HARNESS_CHECK_MSG(verdict->second == "FAILED", "case {} must fail, but is {}:\n{}", name,
                    verdict->second, shown);
  const auto output = report.failure_output.find(std::string(name));
  HARNESS_CHECK_MSG(output != report.failure_output.end(),
                    "no captured output for failed case {} in:\n{}", name, shown);
  const std::optional<std::string> message = failure_message(output->second, name);
  HARNESS_CHECK_MSG(message.has_value(), "no failure message for case {} in:\n{}", name,
                    output->second);
  const MatchKind kind =
      expected.outcome == Outcome::kFailsWith ? MatchKind::kWhole : MatchKind::kStart;
  // The directory is passed so that "{sandbox}" can be matched. It is the child's TMPDIR only for
  // `kPrivate`; the table's one `kSetButEmpty` scenario expects passes and never gets here.
  HARNESS_CHECK_MSG(
      matches_pattern(expected.message, *message, space.temp_dir.string(), kind),
      "case {} failed with the wrong message\n expected{}: {}\n      got: {}\n(TMPDIR {})", name,
      kind == MatchKind::kWhole ? "" : " start", harness::debug_quote(expected.message),
      harness::debug_quote(*message), testkit::display_path(space.temp_dir));
  HARNESS_CHECK_MSG(std::find(report.failure_list.begin(), report.failure_list.end(), name) !=
                        report.failure_list.end(),
                    "failed case {} missing from the closing failures list:\n{}", name, shown);
}

void check_report(const Scenario& scenario, const Report& report, const Workspace& space,
                  std::string_view shown) {
  // Both forms of scenario become pairs of name and expectation, so one loop serves them. The
  // pointers refer into `scenario`, which outlives this vector.
  std::vector<std::pair<std::string, const CaseExpectation*>> expected;
  if (scenario.every_case) {
    // The names are taken from the report itself, so only this count can reveal a case that did
    // not report.
    HARNESS_CHECK_MSG(static_cast<long>(report.verdicts.size()) == kCaseCount,
                      "every one of the {} cases must report, got {}:\n{}", kCaseCount,
                      report.verdicts.size(), shown);
    for (const auto& [name, verdict] : report.verdicts) {
      expected.emplace_back(name, &*scenario.every_case);
    }
  } else {
    HARNESS_CHECK_MSG(report.verdicts.size() == scenario.cases.size(),
                      "{} result lines expected, got {}:\n{}", scenario.cases.size(),
                      report.verdicts.size(), shown);
    for (const CaseExpectation& c : scenario.cases) {
      expected.emplace_back(c.case_name, &c);
    }
  }
  long failed = 0;
  for (const auto& [name, expectation] : expected) {
    check_case(*expectation, name, report, space, shown);
    failed += expectation->outcome == Outcome::kPasses ? 0 : 1;
  }
  const long selected = static_cast<long>(expected.size());
  HARNESS_CHECK_MSG(report.running == selected, "the report must announce {} tests:\n{}", selected,
                    shown);
  HARNESS_CHECK_MSG(report.summary.has_value(), "no summary line in:\n{}", shown);
  const Summary& summary = *report.summary;
  // For `catches_hook_idle_exit_1`, 14 cases are selected and 13 must fail, so the summary must
  // read FAILED with 1 passed, 13 failed and `kCaseCount` - 14 filtered out. With `every_case`
  // nothing is filtered out.
  HARNESS_CHECK_MSG(summary.ok == (failed == 0) && summary.passed == selected - failed &&
                        summary.failed == failed && summary.ignored == 0 && summary.measured == 0 &&
                        summary.filtered_out == kCaseCount - selected,
                    "summary must read {}. {} passed; {} failed; 0 ignored; 0 measured; {} "
                    "filtered out:\n{}",
                    failed == 0 ? "ok" : "FAILED", selected - failed, failed, kCaseCount - selected,
                    shown);
  HARNESS_CHECK_MSG(static_cast<long>(report.failure_list.size()) == failed,
                    "the closing failures list must name {} cases:\n{}", failed, shown);
}

void check_lines(const Scenario& scenario, std::string_view shown) {
  const std::vector<std::string> lines = testkit::lines_of(shown);
  // A wanted line must match a whole line, while an unwanted text is searched for anywhere, even
  // inside a line.
  for (const std::string& wanted : scenario.lines_expected) {
    HARNESS_CHECK_MSG(std::find(lines.begin(), lines.end(), wanted) != lines.end(),
                      "the output must hold the line {}:\n{}", harness::debug_quote(wanted), shown);
  }
  for (const std::string& unwanted : scenario.texts_forbidden) {
    HARNESS_CHECK_MSG(!testkit::contains(shown, unwanted), "the output must not hold {}:\n{}",
                      harness::debug_quote(unwanted), shown);
  }
}

std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // Lists direct entries only. Both opening and advancing report through `error`, so the check
  // after the loop keeps a listing that broke off from passing for a complete one.
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    names.push_back(testkit::display_path(it->path().filename()));
  }
  HARNESS_CHECK_MSG(!error, "cannot list {}: {}", testkit::display_path(dir), error.message());
  return names;
}

// With TMPDIR set to nothing, every home the stand-in was given lay in /tmp and is gone now.
void check_sandboxes_in_tmp(const fs::path& run_record) {
  const std::vector<std::string> lines =
      testkit::lines_of(testkit::read_file(run_record).value_or(std::string()));
  HARNESS_CHECK_MSG(static_cast<long>(lines.size()) >= kCaseCount,
                    "the stand-in ran {} times, once per case at least expected", lines.size());
  for (const std::string& line : lines) {
    // The home is everything after the second space, so a path with spaces stays whole: "a b
    // /tmp/x y" gives "/tmp/x y". In a line without spaces the inner search returns `npos`, adding
    // 1 wraps to 0, and the outer search finds nothing either, which the next check catches.
    const std::size_t home_at = line.find(' ', line.find(' ') + 1);
    HARNESS_CHECK_MSG(home_at != std::string::npos, "odd run record line {:?}", line);
    const fs::path home = line.substr(home_at + 1);
    HARNESS_CHECK_MSG(home.parent_path() == "/tmp", "sandbox outside /tmp: {}", line);
    HARNESS_CHECK_MSG(!testkit::exists_followed(home), "sandbox left behind: {}", line);
  }
}

}  // namespace

void run_scenario(const Scenario& scenario) {
  check_kind(scenario);
  Workspace space;
  space.temp_dir = space.root.path() / "tmp";
  space.work_dir = space.root.path() / "work";
  space.start_record = space.root.path() / "stand-in-started";
  space.run_record = space.root.path() / "stand-in-runs";
  make_directory(space.temp_dir);
  make_directory(space.work_dir);
  if (const std::optional<std::string> copy = reference_variant(scenario.reference)) {
    const fs::path path = space.work_dir / cases::messages::kReferenceCopyPath;
    // The reference path has to resolve from the child's working directory, so its parent
    // directories are recreated there.
    make_directory(path.parent_path());
    testkit::write_file_for_case(path, *copy);
  }

  const testkit::Command command = command_for(scenario, space);
  testkit::Result<testkit::Output> run = command.run();
  HARNESS_CHECK_MSG(run.ok(), "version_changelog could not be run: {}",
                    harness::debug_form(run.error()));
  const testkit::Output& output = run.value();
  const std::string shown = utf8::decode_lossy(output.stdout_bytes);

  // Checked before the exit status, because a mismatch here names the case concerned while a
  // status alone does not. Parsing gets the raw bytes; `shown` is the decoded text for messages
  // and line checks.
  check_report(scenario, parse_report(output.stdout_bytes), space, shown);
  check_lines(scenario, shown);

  const int wanted_status = expects_failure(scenario) ? kFailureStatus : 0;
  HARNESS_CHECK_MSG(!output.status.signal() && output.status.code() == wanted_status,
                    "version_changelog must exit with {}, got {}; stderr:\n{}", wanted_status,
                    harness::debug_form(output.status), utf8::decode_lossy(output.stderr_bytes));
  HARNESS_CHECK_MSG(output.stderr_bytes.empty(),
                    "version_changelog must write nothing of its own to stderr, got:\n{}",
                    utf8::decode_lossy(output.stderr_bytes));
  // With `kSetButEmpty` the child never learns of this directory, so the check on /tmp below does
  // the real work.
  const std::vector<std::string> left = leftovers(space.temp_dir);
  HARNESS_CHECK_MSG(left.empty(), "the run left {} behind in its TMPDIR", fmt::join(left, ", "));
  if (scenario.temp_root == TempRoot::kSetButEmpty) {
    check_sandboxes_in_tmp(space.run_record);
  }
  HARNESS_CHECK_MSG(!testkit::exists_followed(space.start_record),
                    "no child may be started when the executable is missing");
}

}  // namespace faults
