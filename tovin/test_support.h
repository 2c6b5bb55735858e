// Fixtures shared by tovin's unit tests: temporary homes, perches, changelogs, spool reads and runs
// of the built `tovin` program as a child (through the test kit's Command).
#ifndef TOVIN_TEST_SUPPORT_H_
#define TOVIN_TEST_SUPPORT_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/check.h"
#include "testkit/command.h"
#include "testkit/files.h"
#include "testkit/temp_dir.h"

namespace tovin::testing {

// The six-entry changelog (1.10.10 down to 1.10.5), newest first, 312 bytes.
extern const std::string_view kSixEntryChangelog;
// A changelog with only the 1.10.9 entry.
extern const std::string_view kOneEntryChangelog;

// A fresh directory under the system's temporary directory, removed with its content at the end;
// one that cannot be made fails the case where it is declared.
class TempDir {
 public:
  explicit TempDir(harness::SourceLocation where = harness::SourceLocation::current())
      : dir_(testkit::temp_dir_for_case("tovin-test-", where)) {}
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  testkit::TempDir dir_;
};

using testkit::list_dir;
using testkit::read_file;
// Creates or truncates `path` and writes `bytes`; an error fails the case at `where`.
inline void write_file(const std::filesystem::path& path, std::string_view bytes,
                       harness::SourceLocation where = harness::SourceLocation::current()) {
  testkit::value_of(testkit::write_file(path, bytes), where);
}

// Lays <home>/tovinery/<name>/ with `ready` and a compact info.json.
std::filesystem::path make_perch(const std::filesystem::path& home, std::string_view name,
                                 std::string_view session_id, std::string_view mode = "listen");

// A home with perch "test-tovin" (session "test-session"), the six-entry changelog and, when
// given, a sentinel holding `stored_version`.
struct Home {
  TempDir dir;
  std::filesystem::path perch_dir;

  explicit Home(std::optional<std::string_view> stored_version);
  const std::filesystem::path& path() const { return dir.path(); }
  std::filesystem::path spool() const { return perch_dir / "spool.db"; }
  std::optional<std::string> sentinel() const;
};

// A FIFO at `path`: the kind of file that blocks a reader opening it without O_NONBLOCK. One
// that cannot be made fails the case at `where`.
void make_fifo(const std::filesystem::path& path,
               harness::SourceLocation where = harness::SourceLocation::current());

// A Unix-domain socket file at `path`, which an open() refuses with ENXIO.
void make_socket(const std::filesystem::path& path,
                 harness::SourceLocation where = harness::SourceLocation::current());

// Rows of a spool with from_id 'version-change'; 0 when there is no readable spool.
std::int64_t version_change_rows(const std::filesystem::path& spool);
std::optional<std::string> latest_version_change_body(const std::filesystem::path& spool);

// The built `tovin`: $TOVIN_TEST_BINARY, else `tovin` beside this test executable.
std::filesystem::path tovin_binary();

// `tovin ARGS...`, nothing set in its environment yet.
testkit::Command tovin_command(std::vector<std::string> args);

// The test build with fault points (tovin/fault_points_main.cc): $TOVIN_FAULT_POINTS_BINARY,
// else `tovin_fault_points` beside this test executable.
std::filesystem::path fault_points_binary();

// `tovin hook-idle` for `home`, running as `running_version`, with `payload` on standard input;
// `program` runs in place of the built `tovin` when given.
testkit::Command hook_idle_run(const std::filesystem::path& home, std::string_view running_version,
                               std::string payload,
                               const std::optional<std::filesystem::path>& program = std::nullopt);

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

// Runs `command` to its end; one that cannot be run fails the case at `where`.
testkit::Output run(const testkit::Command& command,
                    harness::SourceLocation where = harness::SourceLocation::current());

}  // namespace tovin::testing

#endif  // TOVIN_TEST_SUPPORT_H_
