/*
 * Runs small Unix programs and shell scripts through Command and checks what comes back: both
 * output streams, the exit code or fatal signal, the timeout flag and the peak memory. A plain
 * case goes through run_ok and inspects the Output; a case about lifetimes or overlap calls
 * start() and later wait() on a RunningChild. Grandchildren are out of reach of an exit status, so
 * scripts print their process ids and the cases then watch those processes end. Cases that start
 * children hold ENV_LOCK to their end, because the environment and the signal dispositions some of
 * them change belong to the whole process.
 */
#include "testkit/command.h"

#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "testkit/files.h"
#include "testkit/process_end.h"
#include "testkit/system.h"
#include "testkit/temp_dir.h"
#include "testkit/testkit_test_tables.h"
#include "testkit/text.h"

namespace testkit_test {
namespace command_test {
namespace {

using testkit::Command;
using testkit::Output;
using namespace std::chrono_literals;

// Fails the case only when the run itself failed. A nonzero exit code, a fatal signal or a passed
// deadline still arrives as a value, so each caller must check `status` and `timed_out` where they
// matter.
Output run_ok(const Command& command) {
  testkit::Result<Output> output = command.run();
  HARNESS_CHECK_MSG(output.ok(), "run failed: {}", harness::debug_form(output.error()));
  return output.value();
}

HARNESS_CASE_SCOPE(command);

HARNESS_CASE(payload_reaches_stdin_byte_for_byte) {
  auto lock = ENV_LOCK.acquire();
  // The explicit length keeps the bytes after the NUL: 18 for the JSON object, 1 for the NUL and 4
  // for "tail" make 23. Built from the literal alone, the string would stop at 18.
  const std::string payload("{\"session_id\":\"x\"}\0tail", 23);
  const Output output = run_ok(Command({"cat"}).payload(payload));
  HARNESS_CHECK(output.status.success());
  HARNESS_CHECK_EQ(output.stdout_bytes, payload, "cat echoes the payload");
  HARNESS_CHECK(output.stderr_bytes.empty());
}

HARNESS_CASE(child_without_payload_sees_end_of_input_at_once) {
  auto lock = ENV_LOCK.acquire();
  // `cat` exits only at end of input. If its stdin were left open or tied to a terminal, this run
  // would wait with no deadline to end it.
  const Output output = run_ok(Command({"cat"}));
  HARNESS_CHECK(output.status.success());
  HARNESS_CHECK(output.stdout_bytes.empty());
}

HARNESS_CASE(megabyte_on_stderr_before_any_stdout_completes) {
  auto lock = ENV_LOCK.acquire();
  // A mebibyte is more than a pipe holds by default, so the shell cannot reach `printf done` until
  // someone drains stderr. A reader that took stdout to its end first would wait for a child that
  // is itself blocked.
  const Output output =
      run_ok(Command({"sh", "-c", "head -c 1048576 /dev/zero >&2; printf done; exit 4"}));
  HARNESS_CHECK_EQ(output.status.code(), 4, "exit code");
  HARNESS_CHECK_EQ(output.stderr_bytes.size(), std::size_t{1048576}, "stderr size");
  HARNESS_CHECK_EQ(output.stdout_bytes, "done", "stdout");
}

HARNESS_CASE(child_exiting_without_reading_payload_is_no_error) {
  auto lock = ENV_LOCK.acquire();
  // Far more than a pipe holds, so the writer meets the closed pipe.
  const std::string payload(4 << 20, 'p');
  const Output output = run_ok(Command({"sh", "-c", "printf bye; exit 7"}).payload(payload));
  HARNESS_CHECK_EQ(output.status.code(), 7, "exit code");
  HARNESS_CHECK_EQ(output.stdout_bytes, "bye", "stdout");
}

HARNESS_CASE(payload_larger_than_a_pipe_echoes_while_it_is_written) {
  auto lock = ENV_LOCK.acquire();
  // `cat` fills its output pipe long before it has read the payload: writing and draining must
  // go on together or both sides wait for ever.
  std::string payload;
  // Counting lines ("0", "1", "2", ...) make the content differ along its length, so a lost,
  // repeated or swapped block shows in the comparison; one repeated character would hide a swap.
  // The loop stops at the first line that brings the size to 4194304 bytes or more.
  for (int i = 0; payload.size() < (4U << 20); ++i) {
    payload += std::to_string(i) + '\n';
  }
  const Output output = run_ok(Command({"cat"}).payload(payload));
  HARNESS_CHECK(output.status.success());
  HARNESS_CHECK_MSG(output.stdout_bytes == payload, "echo of {} bytes came back as {} bytes",
                    payload.size(), output.stdout_bytes.size());
}

// Sets SIGPIPE to its default disposition (the test process ignores it) and restores it.
class DefaultSigpipe {
 public:
  // Both members are initialized before this body runs, so the zeroed action is ready to install
  // and the old one is saved in the same call that replaces it.
  DefaultSigpipe() { ::sigaction(SIGPIPE, &default_action_, &previous_); }
  ~DefaultSigpipe() { ::sigaction(SIGPIPE, &previous_, nullptr); }
  // Neither copied nor moved: a second object would put the saved action back a second time,
  // perhaps while another scope still counts on the default one.
  DefaultSigpipe(const DefaultSigpipe&) = delete;
  DefaultSigpipe& operator=(const DefaultSigpipe&) = delete;
  DefaultSigpipe(DefaultSigpipe&&) = delete;
  DefaultSigpipe& operator=(DefaultSigpipe&&) = delete;

 private:
  struct sigaction default_action_ {};  // sa_handler SIG_DFL
  struct sigaction previous_ {};
};

HARNESS_CASE(unread_payload_with_default_sigpipe_leaves_no_signal_behind) {
  auto lock = ENV_LOCK.acquire();
  // Declared after the lock, so it is destroyed first: the old disposition is back before another
  // case can take the lock.
  const DefaultSigpipe default_sigpipe;
  sigset_t mask_before;
  // With a null new set the call changes nothing and only reads the calling thread's mask.
  pthread_sigmask(SIG_SETMASK, nullptr, &mask_before);
  const std::string payload(4 << 20, 'p');
  // The shell exits without reading, so writing 4 MiB meets a closed pipe. Under the default
  // disposition a SIGPIPE delivered here would end the whole test program, so getting as far as
  // the checks is part of the result.
  const Output output = run_ok(Command({"sh", "-c", "exit 3"}).payload(payload));
  HARNESS_CHECK_EQ(output.status.code(), 3, "exit code");
  sigset_t mask_after;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask_after);
  HARNESS_CHECK_EQ(sigismember(&mask_after, SIGPIPE), sigismember(&mask_before, SIGPIPE),
                   "SIGPIPE blocked after the run as before it");
  // A blocked SIGPIPE that was raised but not consumed shows up here as pending. It would strike
  // later, as soon as some code unblocked it under the default disposition.
  sigset_t pending;
  sigpending(&pending);
  HARNESS_CHECK_MSG(sigismember(&pending, SIGPIPE) == 0, "a SIGPIPE is left pending");
}

HARNESS_CASE(exit_status_debug_forms) {
  auto lock = ENV_LOCK.acquire();
  const Output exited = run_ok(Command({"sh", "-c", "exit 1"}));
  HARNESS_CHECK(!exited.status.success());
  HARNESS_CHECK_EQ(harness::debug_form(exited.status), "ExitStatus(ExitStatus(1))", "exit 1");
  // `$$` is the shell's own process id, so the direct child dies by the signal; killing a process
  // below it would only give the shell an exit code to pass on.
  const Output killed = run_ok(Command({"sh", "-c", "kill -KILL $$"}));
  HARNESS_CHECK(!killed.status.success());
  HARNESS_CHECK_EQ(killed.status.code(), -1, "a killed child has no exit code");
  HARNESS_CHECK_EQ(harness::debug_form(killed.status),
                   "ExitStatus(ExitStatus(signal: 9 (SIGKILL)))", "killed");
  HARNESS_CHECK_EQ(harness::debug_form(run_ok(Command({"true"})).status),
                   "ExitStatus(ExitStatus(0))", "success");
}

HARNESS_CASE(environment_changes_apply_on_top_of_inherited) {
  auto lock = ENV_LOCK.acquire();
  ::setenv("TESTKIT_TEST_INHERITED", "from-parent", 1);
  ::setenv("TESTKIT_TEST_OVERRIDDEN", "from-parent", 1);
  ::setenv("TESTKIT_TEST_REMOVED", "gone", 1);
  ::setenv("TESTKIT_TEST_PREFIXED_ONE", "gone", 1);
  // The three changes to TESTKIT_TEST_LAST test the order: set, removed and set again, it must end
  // as "wins". A version that applied removals after all the sets would lose it.
  const Output output = run_ok(Command({"env"})
                                   .remove_env("TESTKIT_TEST_REMOVED")
                                   .set_env("TESTKIT_TEST_OVERRIDDEN", "requested")
                                   .remove_env_prefixed("TESTKIT_TEST_PREFIXED_")
                                   .set_env("TESTKIT_TEST_LAST", "first")
                                   .remove_env("TESTKIT_TEST_LAST")
                                   .set_env("TESTKIT_TEST_LAST", "wins"));
  for (const char* name : {"TESTKIT_TEST_INHERITED", "TESTKIT_TEST_OVERRIDDEN",
                           "TESTKIT_TEST_REMOVED", "TESTKIT_TEST_PREFIXED_ONE"}) {
    ::unsetenv(name);
  }
  // The added newline lets the first line match as well: every search for "\nNAME=" is then tied
  // to the start of a line and cannot hit the tail of a longer name.
  const std::string env = "\n" + output.stdout_bytes;
  HARNESS_CHECK(testkit::contains(env, "\nTESTKIT_TEST_INHERITED=from-parent\n"));
  // The requested value wins over the inherited one, which is gone altogether.
  HARNESS_CHECK(testkit::contains(env, "\nTESTKIT_TEST_OVERRIDDEN=requested\n"));
  HARNESS_CHECK(!testkit::contains(env, "TESTKIT_TEST_OVERRIDDEN=from-parent"));
  HARNESS_CHECK(!testkit::contains(env, "\nTESTKIT_TEST_REMOVED="));
  HARNESS_CHECK(!testkit::contains(env, "\nTESTKIT_TEST_PREFIXED_"));
  HARNESS_CHECK(testkit::contains(env, "\nTESTKIT_TEST_LAST=wins\n"));
  HARNESS_CHECK(!testkit::contains(env, "TESTKIT_TEST_LAST=first"));
}

// Works on its arguments alone, so it takes no lock.
HARNESS_CASE(compose_environment_keeps_one_entry_per_name) {
  using testkit::EnvChange;
  // Setting A drops both "A=1" and "A=dup" and appends "A=x"; "AB=3" stays, as names are compared
  // whole. B goes, C is added, removed and added again as "C=z", and the prefix takes PRE_X. That
  // leaves AB, A, C in this order, since a set variable moves to the end.
  const std::vector<std::string> base = {"A=1", "B=2", "AB=3", "PRE_X=4", "A=dup"};
  const std::vector<std::string> changed = testkit::compose_environment(
      base, {EnvChange::set("A", "x"), EnvChange::remove("B"), EnvChange::set("C", "y"),
             EnvChange::remove("C"), EnvChange::set("C", "z"), EnvChange::remove_prefix("PRE_")});
  const std::vector<std::string> expected = {"AB=3", "A=x", "C=z"};
  HARNESS_CHECK_MSG(changed == expected, "got {}", fmt::join(changed, " "));
}

// The mask of one /proc/self/status line ("SigIgn:", "SigBlk:") of a child, as `grep` sees it;
// `measured`, with the peak memory launcher between.
unsigned long long child_signal_mask(std::string_view field, bool measured = false) {
  // `/proc/self` is resolved by the process that opens it, so `grep` reports its own masks and no
  // process id has to be passed in.
  Command grep({"grep", "^" + std::string(field), "/proc/self/status"});
  const Output output = run_ok(measured ? grep.measure_peak_memory() : grep);
  const std::string line(testkit::strip_white_space(output.stdout_bytes));
  HARNESS_CHECK_MSG(line.size() > field.size(), "no {} line: {}", field, line);
  // The field name sits at the start of the stripped line, and stoull skips the tab behind it. The
  // digits are hexadecimal, with signal n at bit n-1: a blocked signal 10 would read as 0x200.
  return std::stoull(line.substr(field.size()), nullptr, 16);
}

HARNESS_CASE(child_starts_with_every_signal_default_and_unblocked) {
  auto lock = ENV_LOCK.acquire();
  // The test program ignores SIGPIPE and blocks the stop signals in every thread; both would
  // survive exec. Block one more here to see that the child's mask is cleared, not inherited.
  sigset_t usr1;
  // A sigset_t has no defined content until it is emptied, so this must come before the signal is
  // added.
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &usr1, &before);
  // The launcher of a measured run is one more process between the test and the command, so the
  // clean signal state has to hold behind it too.
  for (const bool measured : {false, true}) {
    const unsigned long long ignored = child_signal_mask("SigIgn:", measured);
    const unsigned long long blocked = child_signal_mask("SigBlk:", measured);
    HARNESS_CHECK_EQ(ignored, 0ULL, "signals ignored in the child (measured: {})", measured);
    HARNESS_CHECK_EQ(blocked, 0ULL, "signals blocked in the child (measured: {})", measured);
  }
  // Puts back the whole saved mask instead of unblocking SIGUSR1, which would be wrong if the
  // thread had it blocked before.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// How long a killed or orphaned process may take to be gone. Only a hang guard: the wait ends as
// soon as the process does, and a loaded machine can take seconds to reap it.
constexpr auto kEndLimit = 60s;

// Reads "123\n" as 123. Without a newline the whole text is taken, as find then gives npos; empty
// text fails the check, and text that starts with no number makes stol throw.
pid_t first_line_as_pid(const std::string& text) {
  const std::string line = text.substr(0, text.find('\n'));
  HARNESS_CHECK_MSG(!line.empty(), "no process id printed: {:?}", text);
  return static_cast<pid_t>(std::stol(line));
}

HARNESS_CASE(deadline_ends_the_child_and_its_group) {
  auto lock = ENV_LOCK.acquire();
  // In the first row the shell is still sleeping at the deadline and is killed. In the second it
  // has already exited by itself, but its background sleep keeps the stdout pipe open, so the run
  // goes on to the deadline and the status carries no signal.
  struct Row {
    std::string_view label;
    std::string script;
    bool child_killed;  // false: the child itself had exited, a grandchild held the output
  };
  const Row rows[] = {
      {"hung child", "sleep 600 & echo $!; sleep 600", true},
      {"grandchild holding stdout", "sleep 600 & echo $!", false},
  };
  for (const Row& row : rows) {
    // The deadline must pass after the shell has printed the grandchild's id, also on a loaded
    // machine, where starting a shell can take seconds; the sleeps far outlast it either way.
    const Output output = run_ok(Command({"sh", "-c", row.script}).deadline(5s));
    HARNESS_CHECK_MSG(output.timed_out, "{}: not timed out", row.label);
    HARNESS_CHECK_EQ(output.status.signal(),
                     row.child_killed ? std::optional<int>(SIGKILL) : std::nullopt,
                     "{}: how the child ended", row.label);
    const pid_t grandchild = first_line_as_pid(output.stdout_bytes);
    // The status above speaks only for the shell. This shows that the kill reached the background
    // process too.
    HARNESS_CHECK_MSG(testkit::ends_within(grandchild, kEndLimit), "{}: grandchild {} still runs",
                      row.label, grandchild);
  }
}

HARNESS_CASE(a_run_ends_what_the_child_left_running) {
  auto lock = ENV_LOCK.acquire();
  // The grandchild lets go of the output, so the run ends with the child; the grandchild must not
  // outlive it.
  const Output output = run_ok(Command({"sh", "-c", "sleep 600 >/dev/null 2>&1 & echo $!"}));
  HARNESS_CHECK(output.status.success());
  // No deadline is set, so a run that waited for the background process would take the full 600
  // seconds of its sleep.
  HARNESS_CHECK(!output.timed_out);
  const pid_t grandchild = first_line_as_pid(output.stdout_bytes);
  HARNESS_CHECK_MSG(testkit::ends_within(grandchild, kEndLimit), "grandchild {} still runs",
                    grandchild);
}

HARNESS_CASE(child_dies_with_the_thread_that_started_it) {
  auto lock = ENV_LOCK.acquire();
  // Lives in the case's frame, not in the thread, so the handle outlasts the thread. Otherwise its
  // destructor could end the child and hide what the thread's end does.
  std::optional<testkit::RunningChild> child;
  std::thread starter([&child] {
    testkit::Result<testkit::RunningChild> started = Command({"sleep", "600"}).start();
    if (started.ok()) {
      child.emplace(std::move(started.value()));
    }
  });
  // After the join the thread is gone and `child` can be read without further synchronization.
  starter.join();
  HARNESS_CHECK_MSG(child.has_value(), "sleep could not be started");
  if constexpr (!testkit::sys::kChildDiesWithStartingThread) {
    // Tied to the program only: the thread's end must not take it along.
    std::this_thread::sleep_for(200ms);
    HARNESS_CHECK_MSG(!testkit::sys::has_ended(child->pid()), "the child ended with its thread");
    return;  // the child's destructor ends its group
  }
  testkit::Result<Output> output = child->wait();
  HARNESS_CHECK(output.ok());
  // `sleep 600` does not end by itself this soon, so a SIGKILL nobody sent here shows that the
  // child went with its thread.
  HARNESS_CHECK_EQ(output.value().status.signal(), std::optional<int>(SIGKILL),
                   "how the child ended");
}

HARNESS_CASE(children_run_side_by_side) {
  auto lock = ENV_LOCK.acquire();
  // Each child waits for the next one's payload to show up in a file, so they only finish when
  // all of them run at once, before any is waited for.
  testkit::Result<testkit::TempDir> dir = testkit::TempDir::create("testkit_test-");
  HARNESS_CHECK(dir.ok());
  const std::filesystem::path& base = dir.value().path();
  constexpr int kChildren = 4;
  std::vector<testkit::RunningChild> children;
  // The files form a ring: child 0 waits for file 1, 1 for 2, 2 for 3 and 3 for file 0. The shell
  // creates its file empty before `cat` fills it, so the script tests for a nonempty file, not for
  // an existing one. The deadline turns a child that waits in vain into a timeout instead of a
  // hang.
  for (int i = 0; i < kChildren; ++i) {
    const std::string mine = (base / std::to_string(i)).string();
    const std::string next = (base / std::to_string((i + 1) % kChildren)).string();
    testkit::Result<testkit::RunningChild> started =
        Command({"sh", "-c",
                 fmt::format("cat > {0}; while [ ! -s {1} ]; do sleep 0.01; done; cat {1}", mine,
                             next)})
            .payload("payload " + std::to_string(i))
            .deadline(60s)
            .start();
    HARNESS_CHECK(started.ok());
    children.push_back(std::move(started.value()));
  }
  // Waiting in the reverse of the starting order shows that a child's output is kept until it is
  // asked for. Child 3 must have read "payload 0", as (3 + 1) % 4 is 0.
  for (int i = kChildren - 1; i >= 0; --i) {
    testkit::Result<Output> output = children[static_cast<std::size_t>(i)].wait();
    HARNESS_CHECK(output.ok());
    HARNESS_CHECK_MSG(!output.value().timed_out, "child {} waited in vain", i);
    HARNESS_CHECK_EQ(output.value().stdout_bytes, "payload " + std::to_string((i + 1) % kChildren),
                     "what child {} read", i);
  }
}

HARNESS_CASE(standard_output_to_a_file) {
  auto lock = ENV_LOCK.acquire();
  testkit::Result<testkit::TempDir> dir = testkit::TempDir::create("testkit_test-");
  HARNESS_CHECK(dir.ok());
  const std::filesystem::path file = dir.value().path() / "out";
  const Output output =
      run_ok(Command({"sh", "-c", "printf to-file; printf to-pipe >&2"}).stdout_to_file(file));
  // Redirecting stdout must leave its capture empty and stderr still captured; the script writes
  // to both to tell them apart.
  HARNESS_CHECK_EQ(output.stdout_bytes, "", "captured stdout");
  HARNESS_CHECK_EQ(output.stderr_bytes, "to-pipe", "captured stderr");
  HARNESS_CHECK_EQ(testkit::read_file(file), std::string("to-file"), "file");
}

HARNESS_CASE(missing_program_is_an_error_value) {
  auto lock = ENV_LOCK.acquire();
  // Calls run() directly, because run_ok would fail the case on the very error expected here. A
  // program that cannot be started gives an error with its errno, not an Output with some exit
  // code.
  const testkit::Result<Output> output = Command({"/nonexistent/tovin"}).run();
  HARNESS_CHECK(!output.ok());
  HARNESS_CHECK_EQ(output.error().os_code, ENOENT, "errno");
  HARNESS_CHECK_MSG(testkit::contains(harness::debug_form(output.error()), "/nonexistent/tovin"),
                    "debug form names the program: {}", harness::debug_form(output.error()));
}

HARNESS_CASE(measured_run_passes_streams_environment_and_status_through) {
  auto lock = ENV_LOCK.acquire();
  // Each row pairs a command with what an unmeasured run of it would give, so any trace of the
  // launcher in the streams, the environment or the status fails the comparison.
  struct Row {
    std::string_view label;
    Command command;
    std::string stdout_bytes;
    std::string stderr_bytes;
    std::string status;  // debug form
  };
  // 7 bytes, the NUL and 10 more make 18; the length is given so that the text behind the NUL is
  // part of the payload.
  const std::string payload("payload\0with a NUL", 18);
  const Row rows[] = {
      {"payload echoed", Command({"cat"}).payload(payload), payload, "",
       "ExitStatus(ExitStatus(0))"},
      {"both streams and an exit code", Command({"sh", "-c", "printf out; printf err >&2; exit 7"}),
       "out", "err", "ExitStatus(ExitStatus(7))"},
      {"a fatal signal", Command({"sh", "-c", "kill -TERM $$"}), "", "",
       "ExitStatus(ExitStatus(signal: 15 (SIGTERM)))"},
      {"an environment change",
       Command({"sh", "-c", "printf %s \"$TESTKIT_TEST_MEASURED\""})
           .set_env("TESTKIT_TEST_MEASURED", "seen"),
       "seen", "", "ExitStatus(ExitStatus(0))"},
  };
  for (const Row& row : rows) {
    // The rows are const, so measuring is switched on in a copy.
    Command measured = row.command;
    const Output output = run_ok(measured.measure_peak_memory());
    HARNESS_CHECK_EQ(output.stdout_bytes, row.stdout_bytes, "{}: stdout", row.label);
    HARNESS_CHECK_EQ(output.stderr_bytes, row.stderr_bytes, "{}: stderr", row.label);
    HARNESS_CHECK_EQ(harness::debug_form(output.status), row.status, "{}: status", row.label);
    // A missing peak counts as 0 and fails as well. This holds for the row ended by SIGTERM too: a
    // command that dies by its own signal still has a peak.
    HARNESS_CHECK_MSG(output.peak_rss_kib.value_or(0) > 0, "{}: no peak reported", row.label);
  }
}

HARNESS_CASE(measured_peak_is_the_commands_own) {
  auto lock = ENV_LOCK.acquire();
  // A shell that holds 40 MB in a variable, measured while the test program holds 200 MB more.
  const std::vector<char> growth(std::size_t{200} * 1000 * 1000, 'g');
  // `tr` turns the zero bytes into letters, since a shell variable cannot hold NUL. The 40000000
  // bytes are about 39062 KiB, so the bound of 39000 lies just below what the variable alone
  // needs.
  const Output big =
      run_ok(Command({"sh", "-c", "x=$(head -c 40000000 /dev/zero | tr '\\0' a); echo ${#x}"})
                 .measure_peak_memory());
  const Output small = run_ok(Command({"true"}).measure_peak_memory());
  HARNESS_CHECK_EQ(big.stdout_bytes, "40000000\n", "the shell's variable");
  HARNESS_CHECK_MSG(big.peak_rss_kib.value_or(0) >= 39000, "a 40 MB shell measured at {} KiB",
                    big.peak_rss_kib.value_or(0));
  // The filled vector is about 195312 KiB. If the test program's memory leaked into the figure,
  // `true` would come out far above the limit of 32768 KiB.
  HARNESS_CHECK_MSG(small.peak_rss_kib.value_or(0) > 0 && *small.peak_rss_kib < 32L * 1024,
                    "`true` measured at {} KiB beside a test program of over {} MB",
                    small.peak_rss_kib.value_or(0), growth.size() / 1000000);
}

HARNESS_CASE(measured_run_ends_by_deadline_and_with_its_starter) {
  auto lock = ENV_LOCK.acquire();
  // The deadline kills the launcher's whole group, the command and its own child with it.
  const Output timed = run_ok(Command({"sh", "-c", "sleep 600 & echo $!; sleep 600"})
                                  .deadline(300ms)
                                  .measure_peak_memory());
  HARNESS_CHECK(timed.timed_out);
  HARNESS_CHECK_MSG(!timed.peak_rss_kib.has_value(), "a killed run reported a peak");
  const pid_t grandchild = first_line_as_pid(timed.stdout_bytes);
  HARNESS_CHECK_MSG(testkit::ends_within(grandchild, 5s), "grandchild {} still runs", grandchild);
  if constexpr (!testkit::sys::kChildDiesWithStartingThread) {
    return;  // where a child dies with the program only, command_self_test shows that
  }
  // The starting thread ends: the launcher is killed, and the command dies with it, before
  // anyone kills what is left of the group.
  testkit::Result<testkit::TempDir> dir = testkit::TempDir::create("testkit_test-");
  HARNESS_CHECK(dir.ok());
  const std::filesystem::path pid_file = dir.value().path() / "pid";
  std::optional<testkit::RunningChild> child;
  // The script writes its id to a side file and renames it, so the file is complete once it
  // exists. `exec` then turns the shell into the sleep under the same id, so that id names the
  // command itself.
  std::thread starter([&child, &pid_file] {
    testkit::Result<testkit::RunningChild> started =
        Command({"sh", "-c",
                 fmt::format("echo $$ > {}.new; mv {}.new {}; exec sleep 600", pid_file.string(),
                             pid_file.string(), pid_file.string())})
            .measure_peak_memory()
            .start();
    if (started.ok()) {
      child.emplace(std::move(started.value()));
      // The thread's end is what kills the launcher, so the thread stays until the id is written,
      // for at most 500 waits of 10 ms, about 5 seconds. Leaving earlier could kill the command
      // before it had reported itself.
      for (int i = 0; i < 500 && !std::filesystem::exists(pid_file); ++i) {
        std::this_thread::sleep_for(10ms);
      }
    }
  });
  starter.join();
  HARNESS_CHECK_MSG(child.has_value(), "sh could not be started");
  const testkit::Result<std::string> pid_text = testkit::read_file(pid_file);
  HARNESS_CHECK_MSG(pid_text.ok(), "the command never wrote its process id");
  const pid_t command = first_line_as_pid(pid_text.value());
  HARNESS_CHECK_MSG(testkit::ends_within(command, 5s), "the command {} outlived its launcher",
                    command);
  // Being killed is an outcome, not a failed run, so wait() must still give a value. It comes
  // after the check above, so that collecting the child cannot be what ended the command.
  HARNESS_CHECK(child->wait().ok());
}

HARNESS_CASE(measured_missing_program_is_an_error_value) {
  auto lock = ENV_LOCK.acquire();
  // Here the launcher itself can start and only the command behind it is missing; the caller must
  // still get the same errno and program name as without measuring.
  const testkit::Result<Output> output =
      Command({"/nonexistent/tovin"}).measure_peak_memory().run();
  HARNESS_CHECK(!output.ok());
  HARNESS_CHECK_EQ(output.error().os_code, ENOENT, "errno");
  HARNESS_CHECK_MSG(testkit::contains(harness::debug_form(output.error()), "/nonexistent/tovin"),
                    "debug form names the program: {}", harness::debug_form(output.error()));
}

// command_tests hands out exactly this table, so a new case must be listed here as well as
// defined. The array has static storage, which keeps the returned span valid.
constexpr std::array kTests = {
    payload_reaches_stdin_byte_for_byte_case,
    child_without_payload_sees_end_of_input_at_once_case,
    megabyte_on_stderr_before_any_stdout_completes_case,
    child_exiting_without_reading_payload_is_no_error_case,
    payload_larger_than_a_pipe_echoes_while_it_is_written_case,
    unread_payload_with_default_sigpipe_leaves_no_signal_behind_case,
    exit_status_debug_forms_case,
    environment_changes_apply_on_top_of_inherited_case,
    compose_environment_keeps_one_entry_per_name_case,
    child_starts_with_every_signal_default_and_unblocked_case,
    deadline_ends_the_child_and_its_group_case,
    a_run_ends_what_the_child_left_running_case,
    child_dies_with_the_thread_that_started_it_case,
    children_run_side_by_side_case,
    standard_output_to_a_file_case,
    missing_program_is_an_error_value_case,
    measured_run_passes_streams_environment_and_status_through_case,
    measured_peak_is_the_commands_own_case,
    measured_run_ends_by_deadline_and_with_its_starter_case,
    measured_missing_program_is_an_error_value_case,
};

}  // namespace
}  // namespace command_test

std::span<const harness::TestCase> command_tests() {
  return command_test::kTests;
}

}  // namespace testkit_test
