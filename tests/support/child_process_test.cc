/*
 * Runs small programs such as `cat`, `sh` and `env` through Command and checks the exit status,
 * output bytes, environment and signal state that come of it. Cases that expect the child to start
 * go through run_ok(), which turns a run error into a failed check and hands back the Output. Each
 * case that starts a child takes ENV_LOCK first and holds it to its end, because the child's
 * environment is built from the one the whole test process shares. Command waits without a time
 * limit, so a deadlock between the pipes shows up as a hanging case, not as a failed check. The
 * harness sees the cases through kTests, which child_process_tests() hands out.
 */
#include "tests/support/child_process.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "tests/support/env_guard.h"
#include "tests/support/output_text.h"
#include "tests/support/support_test_tables.h"

namespace support_test {
namespace {

using support::Command;
using support::Output;

// A non-zero exit code or a killing signal is still a good run here: it comes back in `status` for
// the caller to check. Only an error from run() itself fails the case.
Output run_ok(const Command& command) {
  support::Result<Output> output = command.run();
  HARNESS_CHECK_MSG(output.ok(), "run failed: {}", harness::debug_form(output.error()));
  return output.value();
}

void payload_reaches_stdin_byte_for_byte() {
  auto lock = ENV_LOCK.acquire();
  // The explicit length keeps the bytes after the embedded NUL: 18 for the JSON text, 1 for the
  // NUL and 4 for "tail" make 23. Built from the literal alone, the string would end at the NUL,
  // and the case could not tell whether a NUL passes through.
  const std::string payload("{\"session_id\":\"x\"}\0tail", 23);
  const Output output = run_ok(Command({"cat"}).payload(payload));
  HARNESS_CHECK(output.status.success());
  HARNESS_CHECK_EQ(output.stdout_bytes, payload, "cat echoes the payload");
  HARNESS_CHECK(output.stderr_bytes.empty());
}

// `cat` ends only when its standard input does, so this case completes only if a child without a
// payload gets an input that is already at its end.
void child_without_payload_sees_end_of_input_at_once() {
  auto lock = ENV_LOCK.acquire();
  const Output output = run_ok(Command({"cat"}));
  HARNESS_CHECK(output.status.success());
  HARNESS_CHECK(output.stdout_bytes.empty());
}

// A parent that read standard output to its end before turning to standard error would hang here:
// the child blocks on the full stderr pipe and so never gets as far as printing "done" or closing
// stdout. Exit code 4 shows that the shell reached its last command.
void megabyte_on_stderr_before_any_stdout_completes() {
  auto lock = ENV_LOCK.acquire();
  const Output output =
      run_ok(Command({"sh", "-c", "head -c 1048576 /dev/zero >&2; printf done; exit 4"}));
  HARNESS_CHECK_EQ(output.status.code(), 4, "exit code");
  HARNESS_CHECK_EQ(output.stderr_bytes.size(), std::size_t{1048576}, "stderr size");
  HARNESS_CHECK_EQ(output.stdout_bytes, "done", "stdout");
}

void child_exiting_without_reading_payload_is_no_error() {
  auto lock = ENV_LOCK.acquire();
  // Far more than a pipe holds, so the writer meets the closed pipe.
  const std::string payload(4 << 20, 'p');
  const Output output = run_ok(Command({"sh", "-c", "printf bye; exit 7"}).payload(payload));
  // The child's own exit code and output must survive the broken write; neither may be replaced by
  // an error about the payload.
  HARNESS_CHECK_EQ(output.status.code(), 7, "exit code");
  HARNESS_CHECK_EQ(output.stdout_bytes, "bye", "stdout");
}

void payload_larger_than_a_pipe_echoes_while_it_is_written() {
  auto lock = ENV_LOCK.acquire();
  // `cat` fills its output pipe long before it has read the payload: writing and draining must
  // go on together or both sides wait for ever.
  std::string payload;
  // Counting lines ("0", "1", "2" and so on) make each stretch of the payload different, so a
  // lost, repeated or swapped block breaks the comparison even where the size still agrees. The
  // loop stops at the first line that brings the size to 4 MiB or more.
  for (int i = 0; payload.size() < (4U << 20); ++i) {
    payload += std::to_string(i) + '\n';
  }
  const Output output = run_ok(Command({"cat"}).payload(payload));
  HARNESS_CHECK(output.status.success());
  // Compares outside the check macro's own equality form, so that a failure reports two sizes and
  // not two texts of 4 MiB.
  HARNESS_CHECK_MSG(output.stdout_bytes == payload, "echo of {} bytes came back as {} bytes",
                    payload.size(), output.stdout_bytes.size());
}

// Sets SIGPIPE to its default disposition (the test process ignores it) and restores it.
class DefaultSigpipe {
 public:
  // A signal disposition belongs to the whole process, not to one thread, so an object of this
  // class should live only while ENV_LOCK is held. The old action is stored in the same call that
  // installs the default, and the destructor puts it back.
  DefaultSigpipe() { ::sigaction(SIGPIPE, &default_action_, &previous_); }
  ~DefaultSigpipe() { ::sigaction(SIGPIPE, &previous_, nullptr); }
  DefaultSigpipe(const DefaultSigpipe&) = delete;
  DefaultSigpipe& operator=(const DefaultSigpipe&) = delete;
  DefaultSigpipe(DefaultSigpipe&&) = delete;
  DefaultSigpipe& operator=(DefaultSigpipe&&) = delete;

 private:
  struct sigaction default_action_ {};  // sa_handler SIG_DFL
  struct sigaction previous_ {};
};

// With SIGPIPE at its default, a write to the closed pipe would kill the test process unless run()
// keeps the signal from being delivered. The case then checks that whatever run() did about this
// leaves the thread as it was.
void unread_payload_with_default_sigpipe_leaves_no_signal_behind() {
  auto lock = ENV_LOCK.acquire();
  const DefaultSigpipe default_sigpipe;
  sigset_t mask_before;
  // A null new set makes this a pure query: the mask is read and not changed, whatever the first
  // argument says.
  pthread_sigmask(SIG_SETMASK, nullptr, &mask_before);
  const std::string payload(4 << 20, 'p');
  const Output output = run_ok(Command({"sh", "-c", "exit 3"}).payload(payload));
  HARNESS_CHECK_EQ(output.status.code(), 3, "exit code");
  sigset_t mask_after;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask_after);
  HARNESS_CHECK_EQ(sigismember(&mask_after, SIGPIPE), sigismember(&mask_before, SIGPIPE),
                   "SIGPIPE blocked after the run as before it");
  sigset_t pending;
  // Only a blocked signal can stay pending, so this catches a SIGPIPE that was raised during the
  // write and not consumed. Left there, it would strike as soon as something unblocked it.
  sigpending(&pending);
  HARNESS_CHECK_MSG(sigismember(&pending, SIGPIPE) == 0, "a SIGPIPE is left pending");
}

void exit_status_debug_forms() {
  auto lock = ENV_LOCK.acquire();
  const Output exited = run_ok(Command({"sh", "-c", "exit 1"}));
  HARNESS_CHECK(!exited.status.success());
  HARNESS_CHECK_EQ(harness::debug_form(exited.status), "ExitStatus(ExitStatus(1))", "exit 1");
  // `$$` is the shell's own process id, so the shell kills itself and the status carries a signal
  // in place of an exit code.
  const Output killed = run_ok(Command({"sh", "-c", "kill -KILL $$"}));
  HARNESS_CHECK(!killed.status.success());
  HARNESS_CHECK_EQ(killed.status.code(), -1, "a killed child has no exit code");
  HARNESS_CHECK_EQ(harness::debug_form(killed.status),
                   "ExitStatus(ExitStatus(signal: 9 (SIGKILL)))", "killed");
  HARNESS_CHECK_EQ(harness::debug_form(run_ok(Command({"true"})).status),
                   "ExitStatus(ExitStatus(0))", "success");
}

void environment_changes_apply_on_top_of_inherited() {
  auto lock = ENV_LOCK.acquire();
  // One variable is to be inherited and one to be removed by the command, so both must exist in
  // the parent before the child starts.
  support::set_env("VC_SUPPORT_TEST_INHERITED", "from-parent");
  support::set_env("VC_SUPPORT_TEST_REMOVED", "gone");
  const Output output = run_ok(Command({"env"})
                                   .remove_env("VC_SUPPORT_TEST_REMOVED")
                                   .set_env("VC_SUPPORT_TEST_LAST", "first")
                                   .remove_env("VC_SUPPORT_TEST_LAST")
                                   .set_env("VC_SUPPORT_TEST_LAST", "wins"));
  // Cleaned up before the checks, because a failed check leaves the function and would let the
  // variables leak into later cases.
  support::unset_env("VC_SUPPORT_TEST_INHERITED");
  support::unset_env("VC_SUPPORT_TEST_REMOVED");
  // The leading newline lets the first line of the output match "\nNAME=" like the others, so a
  // name is found only at the start of a line.
  const std::string env = "\n" + output.stdout_bytes;
  HARNESS_CHECK(support::contains(env, "\nVC_SUPPORT_TEST_INHERITED=from-parent\n"));
  HARNESS_CHECK(!support::contains(env, "\nVC_SUPPORT_TEST_REMOVED="));
  HARNESS_CHECK(support::contains(env, "\nVC_SUPPORT_TEST_LAST=wins\n"));
  HARNESS_CHECK(!support::contains(env, "VC_SUPPORT_TEST_LAST=first"));
}

void apply_env_changes_keeps_one_entry_per_name() {
  const std::vector<std::string> base = {"A=1", "B=2", "AB=3"};
  // "AB=3" guards against matching names by prefix: changing A must leave it alone. C is set,
  // removed and set again, and only its last change, "z", counts. The comparison also fixes the
  // order: untouched base entries first, then the changed ones.
  const std::vector<std::string> changed = support::apply_env_changes(
      base, {{"A", "x"}, {"B", std::nullopt}, {"C", "y"}, {"C", std::nullopt}, {"C", "z"}});
  const std::vector<std::string> expected = {"AB=3", "A=x", "C=z"};
  HARNESS_CHECK(changed == expected);
}

void child_starts_with_sigpipe_at_its_default() {
  auto lock = ENV_LOCK.acquire();
  // The test process ignores SIGPIPE; an ignored disposition would survive exec.
  const Output output = run_ok(Command({"sh", "-c", "grep '^SigIgn:' /proc/self/status"}));
  const std::string line(support::strip_white_space(output.stdout_bytes));
  HARNESS_CHECK_MSG(line.size() > 8, "no SigIgn line: {}", line);
  // "SigIgn:" and the tab after it take 8 characters, so the hexadecimal mask starts at index 8.
  // Signal n has bit n - 1 in it; SIGPIPE is 13 on Linux, so a mask of 0x1000 would mean that it
  // is ignored.
  const unsigned long long ignored = std::stoull(line.substr(8), nullptr, 16);
  HARNESS_CHECK_MSG((ignored & (1ULL << (13 - 1))) == 0, "SIGPIPE ignored in the child: {}", line);
}

void missing_program_is_an_error_value() {
  auto lock = ENV_LOCK.acquire();
  // Calls run() directly because run_ok() would fail the case on the very error wanted here. The
  // slash in the path rules out a PATH search, so the result does not depend on the machine's
  // PATH.
  const support::Result<Output> output = Command({"/nonexistent/tovin"}).run();
  HARNESS_CHECK(!output.ok());
  HARNESS_CHECK_EQ(output.error().os_code, ENOENT, "errno");
  HARNESS_CHECK_MSG(support::contains(harness::debug_form(output.error()), "/nonexistent/tovin"),
                    "debug form names the program: {}", harness::debug_form(output.error()));
}

// A case runs only if it is listed here; the names are typed by hand and have to be kept in step
// with the functions.
constexpr std::array kTests = {
    harness::make_case("child_process::payload_reaches_stdin_byte_for_byte",
                       &payload_reaches_stdin_byte_for_byte),
    harness::make_case("child_process::child_without_payload_sees_end_of_input_at_once",
                       &child_without_payload_sees_end_of_input_at_once),
    harness::make_case("child_process::megabyte_on_stderr_before_any_stdout_completes",
                       &megabyte_on_stderr_before_any_stdout_completes),
    harness::make_case("child_process::child_exiting_without_reading_payload_is_no_error",
                       &child_exiting_without_reading_payload_is_no_error),
    harness::make_case("child_process::payload_larger_than_a_pipe_echoes_while_it_is_written",
                       &payload_larger_than_a_pipe_echoes_while_it_is_written),
    harness::make_case("child_process::unread_payload_with_default_sigpipe_leaves_no_signal_behind",
                       &unread_payload_with_default_sigpipe_leaves_no_signal_behind),
    harness::make_case("child_process::exit_status_debug_forms", &exit_status_debug_forms),
    harness::make_case("child_process::environment_changes_apply_on_top_of_inherited",
                       &environment_changes_apply_on_top_of_inherited),
    harness::make_case("child_process::apply_env_changes_keeps_one_entry_per_name",
                       &apply_env_changes_keeps_one_entry_per_name),
    harness::make_case("child_process::child_starts_with_sigpipe_at_its_default",
                       &child_starts_with_sigpipe_at_its_default),
    harness::make_case("child_process::missing_program_is_an_error_value",
                       &missing_program_is_an_error_value),
};

}  // namespace

// The span points into kTests, which has static storage, so it stays valid after the return.
std::span<const harness::TestCase> child_process_tests() {
  return kTests;
}

}  // namespace support_test
