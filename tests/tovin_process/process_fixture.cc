/*
 * Lays out a temporary home, builds `tovin hook-idle` commands for it and runs them as children,
 * one at a time or as a crowd. The command builders hand back a `testkit::Command` that has not
 * started; `run` or `run_at_once` starts it and collects the output. Setup that cannot be done
 * ends in a harness failure, while a child's own nonzero exit comes back in its `Output` for the
 * caller to judge. The unprivileged builder also changes the home's ownership at once, so files
 * must be laid before it is called.
 */
#include "tests/tovin_process/process_fixture.h"

#include <fmt/format.h>
#include <sqlite3.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "harness/debug_form.h"
#include "testkit/own_executable.h"
#include "testkit/sqlite_handle.h"
#include "testkit/system.h"
#include "tests/support/changelog_fixture.h"
#include "tests/support/perch_fixture.h"
#include "tests/support/sentinel.h"

namespace tovin_process {

// `perch_dir` is computed from `sandbox.path()`, so `sandbox` must stay declared before it in the
// struct: members are initialised in declaration order.
Home::Home(std::optional<std::string_view> stored_version, harness::SourceLocation where)
    : sandbox(where), perch_dir(support::perch_dir(sandbox.path(), "test-tovin")) {
  support::make_perch(sandbox.path(), "test-tovin", where);
  support::write_changelog(sandbox.path(), where);
  // Tests presence, not content: an empty text is still written, and `nullopt` leaves the home
  // without a sentinel.
  if (stored_version) {
    support::write_sentinel(sandbox.path(), *stored_version, where);
  }
}

std::optional<std::string> Home::sentinel() const {
  return support::read_sentinel(sandbox.path());
}

// A variable that is set but empty counts as unset.
std::filesystem::path fault_points_binary() {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing here changes this variable
  if (const char* path = std::getenv("TOVIN_FAULT_POINTS_BINARY");
      path != nullptr && *path != '\0') {
    return path;
  }
  return testkit::sibling_executable("tovin_fault_points");
}

std::filesystem::path tovin_program() {
  // Takes the last argument as the program, which holds as long as any runner comes before it and
  // no argument follows it.
  return support::tovin_command().argv().back();
}

testkit::Command hook_idle_run(const std::filesystem::path& home, std::string_view running_version,
                               std::string payload,
                               const std::optional<std::filesystem::path>& program) {
  testkit::Command command =
      program
          ? support::hook_idle_command(testkit::Command({program->string()}), home, running_version)
          : support::hook_idle_command(home, running_version);
  command.payload(std::move(payload));
  return command;
}

std::vector<testkit::Output> run_at_once(const testkit::Command& command, int count) {
  std::vector<testkit::RunningChild> runs;
  runs.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    testkit::Result<testkit::RunningChild> started = command.start();
    HARNESS_CHECK_MSG(started.ok(), "cannot start tovin: {}",
                      started.ok() ? std::string() : harness::debug_form(started.error()));
    runs.push_back(std::move(started.value()));
  }
  // Outputs come back in start order, whichever child ends first: `outputs[i]` belongs to the i-th
  // one started.
  std::vector<testkit::Output> outputs;
  outputs.reserve(runs.size());
  for (testkit::RunningChild& run : runs) {
    testkit::Result<testkit::Output> waited = run.wait();
    HARNESS_CHECK_MSG(waited.ok(), "cannot wait for tovin: {}",
                      waited.ok() ? std::string() : harness::debug_form(waited.error()));
    outputs.push_back(std::move(waited.value()));
  }
  return outputs;
}

#ifndef _WIN32
testkit::Command through_shell(std::string_view script, const testkit::Command& program) {
  // The second "sh" fills `$0`. With the program `tovin` and the script `exec "$@"`, `tovin`
  // becomes `$1` and is run; without the filler it would be `$0` and "$@" would be empty.
  std::vector<std::string> argv = {"sh", "-c", std::string(script), "sh"};
  argv.insert(argv.end(), program.argv().begin(), program.argv().end());
  return testkit::Command(std::move(argv));
}

namespace {

constexpr std::string_view kUnprivilegedId = "65534";  // "nobody" on Debian

// What runs a program as the unprivileged user: nothing unless this process is root.
std::vector<std::string> unprivileged_prefix() {
  if (::geteuid() != 0) {
    return {};
  }
  // `--clear-groups` drops root's supplementary groups, which could still grant access. The
  // closing `--` keeps the options of the program appended after it from being read as setpriv's.
  return {"setpriv", fmt::format("--reuid={}", kUnprivilegedId),
          fmt::format("--regid={}", kUnprivilegedId), "--clear-groups", "--"};
}

}  // namespace

testkit::Command unprivileged_hook_idle_run(const std::filesystem::path& home,
                                            std::string_view running_version, std::string payload) {
  std::vector<std::string> argv = unprivileged_prefix();
  if (!argv.empty()) {
    const testkit::Output handed = run(testkit::Command(
        {"chown", "-R", fmt::format("{}:{}", kUnprivilegedId, kUnprivilegedId), home.string()}));
    HARNESS_CHECK_EQ(handed.status.code(), 0, "chown {}: {}", home.string(), handed.stderr_bytes);
    // Replaces the mode with 0711: 0700 for the owner plus search permission for group and others.
    std::filesystem::permissions(home, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_exec);
  }
  const testkit::Command tovin = support::tovin_command();
  argv.insert(argv.end(), tovin.argv().begin(), tovin.argv().end());
  testkit::Command command =
      support::hook_idle_command(testkit::Command(std::move(argv)), home, running_version);
  command.payload(std::move(payload));
  return command;
}

void require_unreadable_to_the_hook(const std::filesystem::path& path,
                                    harness::SourceLocation where) {
  std::vector<std::string> argv = unprivileged_prefix();
  for (const char* piece : {"test", "-r"}) {
    argv.emplace_back(piece);
  }
  argv.push_back(path.string());
  const testkit::Output probe = run(testkit::Command(std::move(argv)), where);
  // `test` exits 0 when the file is readable, 1 when it is not and above 1 on an error, so exactly
  // 1 is required. A missing path also gives 1; the file must exist for the probe to mean
  // anything.
  if (probe.status.code() != 1) {
    harness::fail(fmt::format("{} is readable to the user the hook runs as (uid {}, exit {}, {}); "
                              "the unreadable case cannot be tested here",
                              path.string(), ::geteuid(), harness::debug_form(probe.status),
                              probe.stderr_bytes),
                  where);
  }
}

// The lock belongs to the open file and lasts until its descriptor is closed. O_CLOEXEC keeps it
// out of the programs this process executes, which could otherwise prolong the lock. LOCK_NB makes
// a lock already held elsewhere fail the case instead of hanging it.
HeldHomeLock::HeldHomeLock(const std::filesystem::path& home, harness::SourceLocation where)
    : fd_(::open((home / ".tovin.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
  if (!fd_.valid() || ::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    harness::fail(fmt::format("cannot lock {}: {}", home.string(), std::strerror(errno)), where);
  }
}

#endif

testkit::Output run(const testkit::Command& command, harness::SourceLocation where) {
  testkit::Result<testkit::Output> output = command.run();
  if (!output.ok()) {
    harness::fail("cannot run tovin: " + harness::debug_form(output.error()), where);
  }
  return std::move(output.value());
}

#ifndef _WIN32
void make_fifo(const std::filesystem::path& path, harness::SourceLocation where) {
  if (::mkfifo(path.c_str(), 0600) != 0) {
    harness::fail(fmt::format("mkfifo {}: {}", path.string(), std::strerror(errno)), where);
  }
}

void make_socket(const std::filesystem::path& path, harness::SourceLocation where) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  // `copy` adds no terminator; the zeroed `address` supplies it, so one byte must stay free. With
  // a 108-byte `sun_path`, 107 bytes fit and 108 are refused.
  if (name.size() >= sizeof address.sun_path) {
    harness::fail(fmt::format("socket path too long: {}", name), where);
  }
  name.copy(address.sun_path, name.size());
  const base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's own cast
  if (!fd.valid() ||
      ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    harness::fail(fmt::format("bind {}: {}", name, std::strerror(errno)), where);
  }
  // Closing leaves the socket file behind, which is all the cases need.
}
#endif

void add_foreign_message(const std::filesystem::path& spool, harness::SourceLocation where) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open(testkit::sys::path_to_utf8(spool).c_str(), &raw);
  // Wrapped before `opened` is looked at, because SQLite usually hands back a handle even when
  // opening fails, and that one needs closing too.
  const testkit::Database db(raw);
  char* error = nullptr;
  // Holds the first failure of either step. If opening failed, no SQL runs and `error` stays null,
  // so the reason comes from the code.
  const int done =
      opened != SQLITE_OK
          ? opened
          : sqlite3_exec(db.get(),
                         "CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY, "
                         "from_id TEXT NOT NULL, body TEXT NOT NULL, created_at TEXT NOT NULL "
                         "DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')), read_at TEXT);"
                         "INSERT INTO messages (from_id, body) VALUES ('someone-else', 'hello');",
                         nullptr, nullptr, &error);
  // Copied before the free, since `reason` is used after it; `sqlite3_free` accepts null.
  const std::string reason = error != nullptr ? error : sqlite3_errstr(done);
  sqlite3_free(error);
  if (done != SQLITE_OK) {
    harness::fail(fmt::format("a message from someone else into {}: {}", spool.string(), reason),
                  where);
  }
}

}  // namespace tovin_process
