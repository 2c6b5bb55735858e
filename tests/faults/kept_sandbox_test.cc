#include "tests/faults/kept_sandbox_test.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/harness.h"
#include "testkit/command.h"
#include "testkit/files.h"
#include "testkit/own_executable.h"
#include "testkit/pattern.h"
#include "testkit/spool_probe.h"
#include "tests/faults/fault.h"
#include "tests/support/case_count.h"
#include "tests/support/keep_sandbox.h"
#include "tests/support/sandbox.h"
#include "tests/support/sentinel.h"
#include "tests/support/tovin_locate.h"

namespace faults {
namespace kept_sandbox_test {
namespace {

namespace fs = std::filesystem;

// Under Fault::kStdoutVisible this case fails and the child exits with 101; with the real tovin
// the same case passes as part of the whole suite.
constexpr std::string_view kFailingCase = "single_step_mismatch_emits_block";
constexpr std::string_view kPerch = "test-tovin";

// version_changelog with sandboxes in `tmpdir`, the keep policy `keep` (none: unset) and `tovin`
// committing `fault` (none: the real tovin).
testkit::Command suite(const fs::path& tmpdir, std::optional<std::string> keep,
                       std::optional<Fault> fault) {
  testkit::Command command({testkit::sibling_executable("version_changelog").string()});
  // The harness that runs this test may have its own settings in the environment. They are removed
  // so that the child's report and behaviour depend on the arguments given here.
  command.set_env("TMPDIR", tmpdir.string())
      .remove_env(support::kRunnerVariable)
      .remove_env_prefixed("HARNESS_");
  if (keep.has_value()) {
    command.set_env(support::kKeepSandboxVariable, *keep);
  } else {
    // Leaving the variable alone would not be enough: a value inherited from the outer run would
    // then be tested in place of the default.
    command.remove_env(support::kKeepSandboxVariable);
  }
  if (fault.has_value()) {
    command.set_env(support::kTovinVariable, testkit::sibling_executable("faulty_tovin").string())
        .set_env(kFaultVariable, std::string(fault_name(*fault)));
  } else {
    command.set_env(support::kTovinVariable, testkit::sibling_executable("tovin").string());
  }
  return command;
}

testkit::Output run(const testkit::Command& command) {
  // The check covers starting the child and collecting its output, not its exit status. Several
  // callers expect 101, so each one judges the status itself.
  testkit::Result<testkit::Output> output = command.run();
  HARNESS_CHECK_MSG(output.ok(), "cannot run {}", command.argv().front());
  return output.value();
}

fs::path fresh_directory(const fs::path& path) {
  fs::create_directory(path);
  return path;
}

// The groups of `pattern`'s first match in `text`; fails the case with `what` when there is none.
testkit::PatternMatch must_find(const std::string& text, const testkit::Pattern& pattern,
                                std::string_view what) {
  std::optional<testkit::PatternMatch> match = pattern.search(text);
  HARNESS_CHECK_MSG(match.has_value(), "{} in:\n{}", what, text);
  return *std::move(match);
}

// The report without what differs between two runs of the same thing: durations and thread ids.
std::string without_run_details(const std::string& report) {
  static const testkit::Pattern kDetails(R"(finished in [0-9.]+s|\(\d+\) failed at)");
  return kDetails.replace(report, "#");
}

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// The line and column a failed check names depend on the compiler: g++ names where the check
// starts, clang a point inside it. The README shows g++'s, so only a g++ build holds them to it.
#if defined(__clang__)
constexpr bool kSameCheckPosition = false;
#else
constexpr bool kSameCheckPosition = true;
#endif

// `line` with what each run names afresh written the same way: thread ids, and the sandboxes and
// replay directories (wherever TMPDIR put them) as /tmp/NAME-XXXXXX; in a build whose compiler
// places failed checks elsewhere, their line and column as L:C.
std::string with_run_names(const std::string& line) {
  static const testkit::Pattern kThread(R"(' \(\d+\) failed at)");
  static const testkit::Pattern kPosition(R"(( failed at \S+):\d+:\d+:$)");
  static const testkit::Pattern kMade(R"(\S*/(version_changelog(-replay)?)-[A-Za-z0-9]{6})");
  static const testkit::Pattern kReplays(R"(\.replay-[A-Za-z0-9]{6})");
  std::string out = kThread.replace(line, "' (N) failed at");
  if (!kSameCheckPosition) {
    out = kPosition.replace(out, "$1:L:C:");
  }
  out = kMade.replace(out, "/tmp/$1-XXXXXX");
  return kReplays.replace(out, ".replay-XXXXXX");
}

// Whether `shown` (from the README) stands for `run`: a line "..." stands for any number of lines,
// a line ending in " ..." (or "...") for one line that starts with the rest, and every other line
// for itself, run names aside (with_run_names).
bool shows(std::span<const std::string> shown, std::span<const std::string> run) {
  // Both sides must run out together, so output lines left over after the last shown line make the
  // match fail unless a "..." takes them up.
  if (shown.empty()) {
    return run.empty();
  }
  if (shown.front() == "...") {
    // The bound is inclusive so that "..." can stand for no lines at all or for the whole rest of
    // the run. Each possible length is tried until the remaining shown lines fit.
    for (std::size_t skipped = 0; skipped <= run.size(); ++skipped) {
      if (shows(shown.subspan(1), run.subspan(skipped))) {
        return true;
      }
    }
    return false;
  }
  if (run.empty()) {
    return false;
  }
  const std::string want = with_run_names(shown.front());
  const std::string got = with_run_names(run.front());
  // Dropping three characters keeps the space before the dots: "note: ..." requires a line that
  // starts with "note: ", so a bare "note:" does not match.
  const bool same = want.ends_with("...")
                        ? got.starts_with(std::string_view(want).substr(0, want.size() - 3))
                        : got == want;
  return same && shows(shown.subspan(1), run.subspan(1));
}

// The output lines the README shows after its command that starts with `command` (in the indented
// example block that holds it), up to the next command.
std::vector<std::string> readme_output_of(const std::vector<std::string>& readme,
                                          std::string_view command) {
  const std::string prompt = "    $ ";
  std::vector<std::string> shown;
  bool inside = false;
  for (const std::string& line : readme) {
    const bool in_block = line.empty() || line.starts_with("    ");
    // The next prompt or the first unindented, non-empty line ends the output. Empty lines count
    // as part of the block, since they carry no indent.
    if (inside && (line.starts_with(prompt) || !in_block)) {
      break;
    }
    if (inside) {
      // Taking off four characters is in range here: a non-empty line that gets this far starts
      // with the four-space indent.
      shown.push_back(line.empty() ? line : line.substr(4));
    }
    // Updated last, so the command's own line is not collected as output. Once set it stays set,
    // which lets the check after the loop tell a missing command from one that shows no output.
    inside = inside || line.starts_with(prompt + std::string(command));
  }
  HARNESS_CHECK_MSG(inside, "README.md shows no command starting with {:?}", command);
  while (!shown.empty() && shown.back().empty()) {
    shown.pop_back();  // the blank line that ends a command's output in the block
  }
  return shown;
}

HARNESS_CASE_SCOPE(kept_sandbox);

HARNESS_CASE(failing_case_keeps_its_sandbox_and_a_replay_of_its_run) {
  const support::Sandbox workspace;
  const fs::path tmpdir = fresh_directory(workspace.path() / "tmp");
  const testkit::Output output = run(
      suite(tmpdir, "failed", Fault::kStdoutVisible).arg("--exact").arg(std::string(kFailingCase)));
  HARNESS_CHECK_EQ(output.status.code(), 101, "the case must fail; stdout: {}",
                   output.stdout_bytes);

  static const testkit::Pattern kKeptLine(
      R"(sandbox kept: (\S+) \(replays: (\S+)/replay-N\.sh\)\n)");
  const testkit::PatternMatch kept =
      must_find(output.stdout_bytes, kKeptLine, "no kept sandbox named");
  const fs::path sandbox = kept[1];
  const fs::path replays = kept[2];
  const std::size_t report_end = output.stdout_bytes.find("HARNESS_BACKTRACE=1\n");
  HARNESS_CHECK_MSG(report_end != std::string::npos && report_end < kept.position(0).value_or(0),
                    "the kept line must end the case's output:\n{}", output.stdout_bytes);
  const std::vector<std::string> left_in_tmpdir = testkit::list_dir(tmpdir);
  HARNESS_CHECK_MSG(left_in_tmpdir == (std::vector<std::string>{sandbox.filename().string(),
                                                                replays.filename().string()}),
                    "only the failing case's sandbox and its replays may be left: {}",
                    fmt::join(left_in_tmpdir, ", "));
  const std::optional<std::string> sentinel = support::read_sentinel(sandbox);
  HARNESS_CHECK_EQ(sentinel, std::optional<std::string>(R"({"version":"1.10.10"})"),
                   "the sentinel as the case left it");
  HARNESS_CHECK_EQ(testkit::version_change_count(sandbox, kPerch), 1,
                   "the spool as the case left it");

  // Replayed from a shell with the case's inherited environment (here: the fault).
  const fs::path replay_tmp = fresh_directory(workspace.path() / "replay-tmp");
  const testkit::Output replayed =
      run(testkit::Command({"sh", (replays / "replay-1.sh").string()})
              .set_env("TMPDIR", replay_tmp.string())
              .set_env(kFaultVariable, std::string(fault_name(Fault::kStdoutVisible))));
  HARNESS_CHECK_MSG(replayed.status.success(), "the failing run exited 0; the replay: {}",
                    harness::debug_form(replayed.status));
  HARNESS_CHECK_MSG(
      !replayed.stdout_bytes.empty() &&
          output.stdout_bytes.find("got: " + replayed.stdout_bytes + "\n") != std::string::npos,
      "the replay printed {:?}, not what the case saw:\n{}", replayed.stdout_bytes,
      output.stdout_bytes);
  static const testkit::Pattern kLeftLine(R"(replay: the run left its sandbox in (\S+)\n$)");
  const testkit::PatternMatch left = must_find(replayed.stderr_bytes, kLeftLine,
                                               "the replay must name its directory last on stderr");
  const fs::path result = left[1];
  HARNESS_CHECK_EQ(result.parent_path().string(), replay_tmp.string(),
                   "the replay works in a fresh directory");
  HARNESS_CHECK_EQ(support::read_sentinel(result), sentinel, "the replay's sentinel");
  HARNESS_CHECK_EQ(testkit::version_change_count(result, kPerch), 1, "the replay's spool rows");
  HARNESS_CHECK_EQ(testkit::latest_version_change_body(result, kPerch),
                   testkit::latest_version_change_body(sandbox, kPerch), "the replay's block");
}

HARNESS_CASE(passing_cases_and_the_default_keep_nothing) {
  const support::Sandbox workspace;
  const fs::path tmpdir = fresh_directory(workspace.path() / "tmp");
  // No case name is given, so the whole suite runs. Policy "failed" with no failing case must
  // leave the directory empty.
  const testkit::Output passing = run(suite(tmpdir, "failed", std::nullopt));
  HARNESS_CHECK_EQ(passing.status.code(), 0, "every case passes: {}", passing.stdout_bytes);
  HARNESS_CHECK_MSG(testkit::list_dir(tmpdir).empty(), "passing cases keep nothing: {}",
                    fmt::join(testkit::list_dir(tmpdir), ", "));

  const testkit::Output unset = run(suite(tmpdir, std::nullopt, Fault::kStdoutVisible)
                                        .arg("--exact")
                                        .arg(std::string(kFailingCase)));
  // The same failing case with the policy spelled out. It shares `tmpdir` with the unset run, so
  // the listing at the end covers both.
  const testkit::Output never = run(
      suite(tmpdir, "never", Fault::kStdoutVisible).arg("--exact").arg(std::string(kFailingCase)));
  HARNESS_CHECK_EQ(unset.status.code(), 101, "the case must fail");
  HARNESS_CHECK_MSG(unset.stdout_bytes.find("sandbox kept") == std::string::npos,
                    "the default keeps nothing:\n{}", unset.stdout_bytes);
  HARNESS_CHECK_EQ(without_run_details(never.stdout_bytes), without_run_details(unset.stdout_bytes),
                   "\"never\" is the default");
  HARNESS_CHECK_MSG(testkit::list_dir(tmpdir).empty(), "the default keeps nothing: {}",
                    fmt::join(testkit::list_dir(tmpdir), ", "));
}

// The real tovin is used, so the bad policy value is the one thing that can make the cases fail.
HARNESS_CASE(an_unknown_policy_fails_every_case) {
  const support::Sandbox workspace;
  const fs::path tmpdir = fresh_directory(workspace.path() / "tmp");
  const testkit::Output output = run(suite(tmpdir, "sometimes", std::nullopt));
  HARNESS_CHECK_EQ(output.status.code(), 101, "exit status");
  // The count shows that no case slipped through as passed, and the message shows that the policy
  // was the stated reason.
  HARNESS_CHECK_MSG(
      output.stdout_bytes.find(fmt::format("0 passed; {} failed", support::kCaseCount)) !=
              std::string::npos &&
          output.stdout_bytes.find("VERSION_CHANGELOG_KEEP_SANDBOX must be never, "
                                   "failed or always (was sometimes)") != std::string::npos,
      "report:\n{}", output.stdout_bytes);
}

// The README's example of a kept sandbox and its replay, held to a run of the same commands, so
// that it cannot drift from what the programs print. Read from the source root, where CTest runs
// this.
HARNESS_CASE(the_readme_example_is_what_a_run_prints) {
  const testkit::Result<std::string> readme_text = testkit::read_file("README.md");
  if (!readme_text.ok()) {
    fmt::print("note: README.md not found in the working directory; the example is not checked\n");
    return;
  }
  const std::vector<std::string> readme = lines_of(readme_text.value());
  const support::Sandbox workspace;
  const fs::path tmpdir = fresh_directory(workspace.path() / "tmp");
  const testkit::Output output =
      run(suite(tmpdir, "failed", Fault::kStdoutVisible).arg("single_step"));
  const std::vector<std::string> shown =
      readme_output_of(readme, "VERSION_CHANGELOG_KEEP_SANDBOX=failed");
  const std::vector<std::string> printed = lines_of(output.stdout_bytes);
  HARNESS_CHECK_MSG(shows(shown, printed),
                    "README.md's kept-sandbox example:\n{}\nis not what the run printed:\n{}",
                    fmt::join(shown, "\n"), output.stdout_bytes);

  static const testkit::Pattern kReplays(R"(\(replays: (\S+)/replay-N\.sh\))");
  const testkit::PatternMatch kept = must_find(output.stdout_bytes, kReplays, "no replays named");
  const testkit::Output replayed =
      run(testkit::Command({"sh", (fs::path(kept[1]) / "replay-1.sh").string()})
              .set_env("TMPDIR", tmpdir.string())
              .set_env(kFaultVariable, std::string(fault_name(Fault::kStdoutVisible))));
  // A terminal shows the replay's output and then its last line on standard error.
  const std::vector<std::string> replay_shown = readme_output_of(readme, "sh ");
  HARNESS_CHECK_MSG(shows(replay_shown, lines_of(replayed.stdout_bytes + replayed.stderr_bytes)),
                    "README.md's replay example:\n{}\nis not what the replay printed:\n{}{}",
                    fmt::join(replay_shown, "\n"), replayed.stdout_bytes, replayed.stderr_bytes);
}

// A case reaches the runner through this table; one that is defined above but not listed here does
// not run.
constexpr harness::TestCase kCases[] = {
    harness::integration(failing_case_keeps_its_sandbox_and_a_replay_of_its_run_case),
    harness::integration(the_readme_example_is_what_a_run_prints_case),
    harness::integration(passing_cases_and_the_default_keep_nothing_case),
    harness::integration(an_unknown_policy_fails_every_case_case),
};

}  // namespace
}  // namespace kept_sandbox_test

// The span points at an array with static storage, so it stays valid after the return.
std::span<const harness::TestCase> kept_sandbox_cases() {
  return kept_sandbox_test::kCases;
}

}  // namespace faults
