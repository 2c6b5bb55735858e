// Fixtures shared by tovin's unit tests: temporary homes, perches, changelogs, spool reads and runs
// of the built `tovin` program as a child.
#ifndef TOVIN_TEST_SUPPORT_H_
#define TOVIN_TEST_SUPPORT_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovin::testing {

// The six-entry changelog (1.10.10 down to 1.10.5), newest first, 312 bytes.
extern const std::string_view kSixEntryChangelog;
// A changelog with only the 1.10.9 entry.
extern const std::string_view kOneEntryChangelog;

// A fresh directory under the system's temporary directory, removed with its content at the end.
class TempDir {
 public:
  TempDir();
  TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempDir& operator=(TempDir&&) = delete;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view content);
std::optional<std::string> read_file(const std::filesystem::path& path);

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

// A FIFO at `path`: the kind of file that blocks a reader opening it without O_NONBLOCK.
void make_fifo(const std::filesystem::path& path);

// Rows of a spool with from_id 'version-change'; 0 when there is no readable spool.
std::int64_t version_change_rows(const std::filesystem::path& spool);
std::optional<std::string> latest_version_change_body(const std::filesystem::path& spool);

// Entry names directly under `dir`, sorted.
std::vector<std::string> list_dir(const std::filesystem::path& dir);

// One run of a program as a child: environment changes on top of the test process's environment,
// standard input from a file (empty by default), standard output and error captured to files.
struct ChildResult {
  int exit_code = -1;   // -1 when the child did not exit normally
  int term_signal = 0;  // the signal that ended the child, when one did
  std::string out;
  std::string err;
};

class ChildRun {
 public:
  ChildRun(std::filesystem::path program, std::vector<std::string> args);

  ChildRun& set_env(std::string name, std::string value);
  ChildRun& unset_env(std::string name);
  ChildRun& stdin_bytes(std::string bytes);

  // Starts the child without waiting; `wait` collects it. A started child that is never waited
  // for is killed and reaped when the run is destroyed.
  void start();
  ChildResult wait();
  // Waits at most `deadline`; a child still running then is killed, reaped, and none is returned.
  // For runs that a fault could make hang for good.
  std::optional<ChildResult> wait_for(std::chrono::milliseconds deadline);
  ChildResult run() {
    start();
    return wait();
  }

  ChildRun(ChildRun&& other) noexcept;
  ChildRun& operator=(ChildRun&&) = delete;
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;
  ~ChildRun();

 private:
  ChildResult collect(int status);  // reaped child's result

  std::filesystem::path program_;
  std::vector<std::string> args_;
  std::vector<std::pair<std::string, std::optional<std::string>>> env_changes_;
  std::string stdin_;
  TempDir io_dir_;
  pid_t pid_ = -1;
};

// The built `tovin`: $TOVIN_TEST_BINARY, else `tovin` beside this test executable.
std::filesystem::path tovin_binary();

// `tovin hook-idle` for `home`, running as `running_version`, with `payload` on standard input.
ChildRun hook_idle_run(const std::filesystem::path& home, std::string_view running_version,
                       std::string payload);

}  // namespace tovin::testing

#endif  // TOVIN_TEST_SUPPORT_H_
