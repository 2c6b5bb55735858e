/*
 * Records runs in a journal, executes the generated scripts with /bin/sh and compares what comes
 * out. The recorded command itself is never run directly: record() only saves it, so the output
 * checked comes from the replay alone. The first case covers quoting, path replacement, saved
 * state and exit status; the second covers prefix removal and a run without input. Both read the
 * replay's directory from its standard error, to check it or to remove it afterwards.
 */
#include "tests/support/replay_script.h"

#include <filesystem>
#include <string>

#include "harness/harness.h"
#include "testkit/command.h"
#include "testkit/files.h"
#include "testkit/temp_dir.h"
#include "tests/support/replay_journal.h"
#include "tests/support/support_test_tables.h"

namespace support_test {
namespace replay_script_test {
namespace {

namespace fs = std::filesystem;

// The child of the recorded run: prints its arguments, two variables and whether a third is set,
// echoes its input, shows the state it started from, changes it and exits 7.
constexpr const char* kRecordedChild =
    "printf '[%s]\\n' \"$@\"; printf 'home=%s\\nodd=%s\\ngone=%s\\n' \"$XAV_HOME\" \"$ODD\" "
    "\"${GONE-unset}\"; printf 'in='; cat; printf '\\nstate=%s\\n' \"$(cat \"$XAV_HOME/s\")\"; "
    "printf after > \"$XAV_HOME/s\"; echo to-stderr >&2; exit 7";

// What that child prints when its home is `home`.
std::string expected_stdout(const std::string& home) {
  // "child" is missing here because sh -c takes the first word after the command text as $0, which
  // "$@" leaves out. The \\n in `odd` is a backslash and an n, and must arrive as those two
  // characters.
  return "[it's a \"word\" with spaces]\n[\xff\xfe not utf-8]\n[" + home +
         "/sub/file]\nhome=" + home + "\nodd=$(x) 'q' \\n \xc3\n" +
         "gone=unset\nin=pay 'load'\nstate=before\n";
}

// Removes the directory a replay names on its last line of standard error.
struct ReplayDir {
  fs::path path;
  ~ReplayDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path.empty()) {
      fs::remove_all(path, ignored);
    }
  }
};

HARNESS_CASE_SCOPE(replay_script);

HARNESS_CASE(replay_reruns_the_child_from_the_state_before_it) {
  auto lock = ENV_LOCK.acquire();
  const testkit::TempDir sandbox = testkit::temp_dir_for_case("replay-test-");
  testkit::value_of(testkit::write_file(sandbox.path() / "s", "before"));
  const std::string home = sandbox.path().string();
  // The arguments and values hold quotes, spaces, a command substitution and bytes that are not
  // UTF-8, so a slip in quoting changes the output. `home` appears both alone and as a path
  // prefix, which takes both replacement branches of word_for.
  support::RecordedRun run{
      .argv = {"/bin/sh", "-c", kRecordedChild, "child", "it's a \"word\" with spaces",
               "\xff\xfe not utf-8", home + "/sub/file"},
      .env_changes = {testkit::EnvChange::set("XAV_HOME", home),
                      testkit::EnvChange::set("ODD", "$(x) 'q' \\n \xc3"),
                      testkit::EnvChange::remove("GONE")},
      .stdin_bytes = "pay 'load'"};

  support::ReplayJournal journal(sandbox.path());
  journal.record(run);
  // What the case does after the run must not reach the replay.
  testkit::value_of(testkit::write_file(sandbox.path() / "s", "changed by the case"));

  // GONE is set for the script itself, so the child prints "unset" only if the recorded removal is
  // applied.
  const testkit::Result<testkit::Output> replayed =
      testkit::Command({"/bin/sh", (journal.path() / "replay-1.sh").string()})
          .set_env("GONE", "inherited")
          .run();
  HARNESS_CHECK(replayed.ok());
  const testkit::Output& output = replayed.value();
  const std::string prefix = "to-stderr\nreplay: the run left its sandbox in ";
  HARNESS_CHECK_MSG(output.stderr_bytes.starts_with(prefix) && output.stderr_bytes.ends_with("\n"),
                    "stderr: {}", output.stderr_bytes);
  // What lies between the prefix and the final newline is the path; the extra 1 drops that
  // newline.
  ReplayDir dir{
      output.stderr_bytes.substr(prefix.size(), output.stderr_bytes.size() - prefix.size() - 1)};
  HARNESS_CHECK(dir.path != sandbox.path());
  HARNESS_CHECK_EQ(output.status.code(), 7, "the child's exit status passes through");
  HARNESS_CHECK_EQ(output.stdout_bytes, expected_stdout(dir.path.string()),
                   "the child's output, with the replay's directory for the sandbox");
  // The child wrote "after" in the fresh directory, while the sandbox's own file holds "changed by
  // the case".
  HARNESS_CHECK_EQ(testkit::read_file(dir.path / "s"), std::string("after"),
                   "the replay leaves the run's result in its directory");
}

HARNESS_CASE(without_a_payload_the_input_is_empty_and_prefixes_are_removed) {
  auto lock = ENV_LOCK.acquire();
  const testkit::TempDir sandbox = testkit::temp_dir_for_case("replay-test-");
  // With stdin_bytes unset the script redirects from /dev/null, so cat ends at once and adds
  // nothing after "none|k|".
  support::RecordedRun run{
      .argv = {"/bin/sh", "-c", "printf '%s|' \"${TOVIN_A-none}\" \"${KEEP-none}\"; cat; exit 0"},
      .env_changes = {testkit::EnvChange::remove_prefix("TOVIN_")},
      .stdin_bytes = std::nullopt};
  support::ReplayJournal journal(sandbox.path());
  journal.record(run);

  // The payload goes to the script's own standard input; seeing it in the output would mean that
  // the redirection was lost.
  const testkit::Result<testkit::Output> replayed =
      testkit::Command({"/bin/sh", (journal.path() / "replay-1.sh").string()})
          .set_env("TOVIN_A", "a")
          .set_env("KEEP", "k")
          .payload("not for the child")
          .run();
  HARNESS_CHECK(replayed.ok());
  const std::string marker = "sandbox in ";
  const std::string& err = replayed.value().stderr_bytes;
  // The count is the total size less the text before the marker, the marker and the newline. For
  // "replay: the run left its sandbox in /tmp/x\n" that is 43 - 25 - 11 - 1 = 6, the length of
  // "/tmp/x".
  ReplayDir dir{err.substr(err.find(marker) + marker.size(),
                           err.size() - err.find(marker) - marker.size() - 1)};
  HARNESS_CHECK_EQ(replayed.value().stdout_bytes, std::string("none|k|"),
                   "prefixed variables removed, the rest inherited, no input");
  HARNESS_CHECK(replayed.value().status.success());
}

constexpr harness::TestCase kTests[] = {
    replay_reruns_the_child_from_the_state_before_it_case,
    without_a_payload_the_input_is_empty_and_prefixes_are_removed_case,
};

}  // namespace
}  // namespace replay_script_test

// The span points into a constexpr array with static storage, so it stays valid after the return.
std::span<const harness::TestCase> replay_script_tests() {
  return replay_script_test::kTests;
}

}  // namespace support_test
