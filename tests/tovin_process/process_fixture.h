// What tovin's process cases share: a home laid for one session, hook-idle runs of the located
// `tovin` (or of the build that stops itself at a named step, or as a user the file modes bind),
// and the odd files that must never make a run wait.
#ifndef TESTS_TOVIN_PROCESS_PROCESS_FIXTURE_H_
#define TESTS_TOVIN_PROCESS_PROCESS_FIXTURE_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "harness/check.h"
#include "testkit/command.h"
#include "tests/support/sandbox.h"
#include "tests/support/tovin_command.h"

namespace tovin_process {

inline constexpr std::string_view kPayload = support::kSessionPayload;

// A sandbox that is home and plugin root at once, with perch "test-tovin" (session
// "test-session"), the six-entry changelog and, when given, a sentinel holding `stored_version`.
struct Home {
  explicit Home(std::optional<std::string_view> stored_version,
                harness::SourceLocation where = harness::SourceLocation::current());

  const std::filesystem::path& path() const { return sandbox.path(); }
  std::filesystem::path spool() const { return perch_dir / "spool.db"; }
  // The sentinel's text; nothing when it is absent or unreadable.
  std::optional<std::string> sentinel() const;

  support::Sandbox sandbox;
  std::filesystem::path perch_dir;
};

// The build of tovin that stops itself with SIGKILL at the step named by TOVIN_KILL_AT:
// $TOVIN_FAULT_POINTS_BINARY, else `tovin_fault_points` beside this test program.
std::filesystem::path fault_points_binary();

// The located `tovin` program itself, without a runner, for a script that runs it.
std::filesystem::path tovin_program();

// `tovin hook-idle` for `home`, running as `running_version`, with `payload` on standard input;
// `program` runs in place of the located `tovin` when given.
testkit::Command hook_idle_run(const std::filesystem::path& home, std::string_view running_version,
                               std::string payload,
                               const std::optional<std::filesystem::path>& program = std::nullopt);

// Starts `count` runs of `command` before waiting for any, then waits for each in turn; one that
// cannot be started or waited for fails the case.
std::vector<testkit::Output> run_at_once(const testkit::Command& command, int count);

#ifndef _WIN32  // sh, file modes and flock are POSIX's
// `program` (a program and its leading arguments, without its environment changes) run by
// `sh -c script`, where the script reaches it as "$@": e.g. `umask 077; exec "$@"`. Arguments
// added to the result go after the program's own.
testkit::Command through_shell(std::string_view script, const testkit::Command& program);

// `hook_idle_run` as a user that the file modes bind. As root, who reads any file whatever its
// mode, the hook runs through `setpriv` as uid and gid 65534 and `home` is handed over to that
// user (owner of everything below it, the directory itself searchable); otherwise it runs as this
// process's own user.
testkit::Command unprivileged_hook_idle_run(const std::filesystem::path& home,
                                            std::string_view running_version, std::string payload);

// Fails the case at `where`, loudly, unless the user of `unprivileged_hook_idle_run` is refused
// reading `path`: a case about an unreadable file must not pass by reading it.
void require_unreadable_to_the_hook(
    const std::filesystem::path& path,
    harness::SourceLocation where = harness::SourceLocation::current());

// A home lock held by this test process, as a stuck tovin would hold it.
class HeldHomeLock {
 public:
  explicit HeldHomeLock(const std::filesystem::path& home,
                        harness::SourceLocation where = harness::SourceLocation::current());

 private:
  base::UniqueFd fd_;
};

#endif

// Runs `command` to its end; one that cannot be run fails the case at `where`.
testkit::Output run(const testkit::Command& command,
                    harness::SourceLocation where = harness::SourceLocation::current());

#ifndef _WIN32

// A FIFO at `path`: the kind of file that blocks a reader opening it without O_NONBLOCK.
void make_fifo(const std::filesystem::path& path,
               harness::SourceLocation where = harness::SourceLocation::current());

// A Unix-domain socket file at `path`, which an open() refuses with ENXIO.
void make_socket(const std::filesystem::path& path,
                 harness::SourceLocation where = harness::SourceLocation::current());
#endif

// Appends a message from another sender to the spool at `path`, creating the spool and its
// `messages` table when missing, as another plugin would.
void add_foreign_message(const std::filesystem::path& spool,
                         harness::SourceLocation where = harness::SourceLocation::current());

}  // namespace tovin_process

#endif  // TESTS_TOVIN_PROCESS_PROCESS_FIXTURE_H_
