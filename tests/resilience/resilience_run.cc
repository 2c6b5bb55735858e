/*
 * Gives the resilience cases their common way to run the program in a frame's sandbox and to look
 * at what it left there. Runs go through run_bounded, which sets the time limit and fails the case
 * on a timeout, so the callers that go on to check exit status, output or peak memory do so on a
 * run that ended by itself. The remaining functions read the sandbox's files and change nothing.
 */
#include "tests/resilience/resilience_run.h"

#include <system_error>

#include "harness/check.h"
#include "testkit/json_text.h"
#include "testkit/text.h"
#include "tests/cases.h"
#include "tests/support/sentinel.h"
#include "utf8/utf8.h"

namespace resilience {

support::Command hook_idle(const cases::CaseFrame& frame, std::string_view payload) {
  support::Command command = support::hook_idle_command(frame.home(), cases::kRunningVersion);
  command.payload(std::string(payload));
  return command;
}

support::Output run_bounded(const cases::CaseFrame& frame, support::Command command,
                            std::string_view what) {
  command.deadline(kRunLimit);
  support::Output output = frame.run(command, support::kHookIdleLabel);
  HARNESS_CHECK_MSG(!output.timed_out, "{}: still running after {} s, so it was killed", what,
                    std::chrono::duration_cast<std::chrono::seconds>(kRunLimit).count());
  return output;
}

// White space is stripped, so a run that prints only a newline counts as having printed nothing in
// idle_moment.
std::string stdout_text(const support::Output& output) {
  const std::string decoded = utf8::decode_lossy(output.stdout_bytes);
  return std::string(testkit::strip_white_space(decoded));
}

void idle_moment(const cases::CaseFrame& frame, std::string_view payload, std::string_view what) {
  const support::Output output = run_bounded(frame, hook_idle(frame, payload), what);
  HARNESS_CHECK_MSG(output.status.success(), "{}: exit {}; stderr: {}", what,
                    harness::debug_form(output.status), output.stderr_bytes);
  HARNESS_CHECK_MSG(stdout_text(output).empty(), "{}: printed on stdout: {}", what,
                    stdout_text(output));
}

long idle_run_peak_kib() {
  const cases::CaseFrame frame{cases::Scene{.sentinel = cases::stored_version("1.10.10")}};
  const support::Output output =
      run_bounded(frame, hook_idle(frame).measure_peak_memory(), "an idle run");
  HARNESS_CHECK_MSG(output.status.success(), "an idle run exited {}: {}",
                    harness::debug_form(output.status), output.stderr_bytes);
  // Checked before the dereference below, since a run can succeed without a figure having been
  // reported.
  HARNESS_CHECK_MSG(output.peak_rss_kib.has_value(), "an idle run's peak memory was not reported");
  return *output.peak_rss_kib;
}

// Directories are listed as well as files. An error ends the walk without failing the case: a
// missing home gives an empty set, and an error midway gives the paths found so far.
std::set<std::string> files_under(const std::filesystem::path& home) {
  std::set<std::string> files;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(home, error), end; !error && it != end;
       it.increment(error)) {
    files.insert(it->path().lexically_relative(home).string());
  }
  return files;
}

std::optional<std::string> sentinel_version(const std::filesystem::path& home) {
  return testkit::read_json(support::read_sentinel(home).value_or("")).string("version");
}

// An empty optional never equals a value, so a sentinel without a readable version gives false.
bool sentinel_holds_running_version(const std::filesystem::path& home) {
  return sentinel_version(home) == cases::kRunningVersion;
}

}  // namespace resilience
