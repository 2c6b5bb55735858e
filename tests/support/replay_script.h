// The shell script that replays one child run of a case from the sandbox state saved just before
// it, so a maintainer can rerun exactly what `tovin` was given, outside the test program.
#ifndef TESTS_SUPPORT_REPLAY_SCRIPT_H_
#define TESTS_SUPPORT_REPLAY_SCRIPT_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/environment.h"

namespace support {

// What a child run was given: its full argument list (runner included), the environment changes
// on top of the inherited environment in the order they apply, and its standard input.
struct RecordedRun {
  std::vector<std::string> argv;
  std::vector<testkit::EnvChange> env_changes;
  std::optional<std::string> stdin_bytes;
};

// `bytes` as one POSIX shell word in single quotes; any byte but NUL survives unchanged.
std::string shell_quote(std::string_view bytes);

// The text of `replay-<number>.sh`. Run with sh from anywhere, the script copies
// `<its directory>/<number>.state` into a fresh directory under $TMPDIR (else /tmp), applies the
// recorded environment changes to the shell's own environment, and runs argv with
// `<number>.stdin` (or nothing) on standard input. Every argument or value that named `sandbox`,
// or a path below it, names the fresh directory instead. The child's standard output, standard
// error and exit status pass through; the fresh directory is named on standard error after them.
std::string replay_script(const RecordedRun& run, const std::filesystem::path& sandbox, int number);

}  // namespace support

#endif  // TESTS_SUPPORT_REPLAY_SCRIPT_H_
