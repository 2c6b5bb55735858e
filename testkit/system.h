// The test kit's one door to the operating system. Everything else in testkit/ is portable C++
// and asks this header for children, pipes, files, the environment, temporary directories, the
// program's own path and stop requests. system_posix.cc serves Linux and macOS (each Linux-only
// call behind a build-time choice with a portable fallback), system_windows.cc serves Windows.
// The pseudo-terminal and the peak-memory launcher are POSIX-only and keep their own calls.
#ifndef TESTKIT_SYSTEM_H_
#define TESTKIT_SYSTEM_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "base/unique_handle.h"
#include "testkit/error.h"
#include "testkit/exit_status.h"

namespace testkit::sys {

#ifdef _WIN32
using ProcessId = unsigned long;  // DWORD
// A Win32 HANDLE; the room turns INVALID_HANDLE_VALUE into null, so null is the one "none".
struct HandleTraits {
  using Native = void*;
  static Native invalid() { return nullptr; }
  static void close(Native handle);
};
using UniqueHandle = base::UniqueHandle<HandleTraits>;
inline constexpr std::string_view kExecutableSuffix = ".exe";
inline constexpr char kPathListSeparator = ';';
inline constexpr bool kEnvironmentNamesIgnoreCase = true;
// Win32 codes for the two errors callers name themselves.
inline constexpr int kErrorNotFound = 2;       // ERROR_FILE_NOT_FOUND
inline constexpr int kErrorIsDirectory = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED
#else
using ProcessId = int;  // pid_t
using UniqueHandle = base::UniqueFd;
inline constexpr std::string_view kExecutableSuffix = "";
inline constexpr char kPathListSeparator = ':';
inline constexpr bool kEnvironmentNamesIgnoreCase = false;
inline constexpr int kErrorNotFound = 2;      // ENOENT
inline constexpr int kErrorIsDirectory = 21;  // EISDIR
#endif

// The system's words for an error code that Error::os carries (errno, or a Win32 code).
std::string error_text(int code);

// --- Paths as UTF-8 text (POSIX: the path's own bytes) -------------------------------------------

inline std::string path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
#else
  return path.native();
#endif
}

inline std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
  return std::filesystem::path(std::string(text));
#endif
}

// --- The process and its environment
// --------------------------------------------------------------

ProcessId current_process_id();

// This process's environment as UTF-8 "NAME=value" entries (on Windows the Win32 copy, which
// children inherit, not the C runtime's).
std::vector<std::string> environment();
std::optional<std::string> get_env(const std::string& name);
// Both copies on Windows (Win32 for children, the C runtime's for getenv). The error names the
// variable: "set NAME", "remove NAME".
Result<void> set_env(const std::string& name, const std::string& value);
Result<void> unset_env(const std::string& name);

// Standard input and output carry bytes unchanged (Windows' C runtime would otherwise turn "\n"
// into "\r\n" and stop reading at Ctrl-Z).
void use_binary_standard_streams();

// The running executable's own path; empty when it cannot be found.
std::filesystem::path own_executable();

// Called on a stop request (SIGINT, SIGTERM, SIGHUP; a console's Ctrl-C, Ctrl-Break or close)
// from a thread of its own; then the program ends as the request asked. Call once, first thing
// in main, before other threads exist.
void watch_stop_requests(void (*clean_up)());

// --- Files and directories
// ------------------------------------------------------------------------

// Binary, whole-file I/O; errors "open <path>", "write <path>", "read <path>".
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);
Result<std::string> read_file(const std::filesystem::path& path);
// A regular file this process may execute (on Windows: one with an executable's suffix).
bool is_executable_file(const std::filesystem::path& path);

// Where temporary files go when TMPDIR says nothing: /tmp, or the user's Windows temp folder.
std::filesystem::path default_temp_root();
// Creates `<stem><six random characters>`, readable by this user only, and gives its path. The
// error names `<stem>XXXXXX`.
Result<std::filesystem::path> make_unique_directory(const std::filesystem::path& stem);

// --- Processes
// ------------------------------------------------------------------------------------

// The name of a signal ("SIGKILL"), "?" when unknown.
std::string signal_name(int signal_number);

// An id that live_resources.h keeps for each child's group: a process group id, or a job object.
using GroupId = std::intptr_t;
// Ends every process in the group at once.
void kill_group(GroupId group) noexcept;

// True when `pid` runs no more: no such process, or one that has ended but is not yet reaped.
bool has_ended(ProcessId pid);

// What a child starts with.
struct ChildLaunch {
  std::string path;                      // the file to run
  std::vector<std::string> argv;         // its arguments, argv[0] first
  std::vector<std::string> environment;  // complete, "NAME=value"
  std::optional<std::filesystem::path> stdout_file;
  // Measured through this program beside the test program (POSIX; Windows reads the child's
  // own counters and needs none).
  std::optional<std::filesystem::path> launcher;
  bool measured = false;
  bool detached = false;
};

// Whether a child also dies when the thread that started it ends, and not only with the program:
// so where the kernel's parent-death signal ties it to the starting thread (Linux).
#if defined(__linux__) && !defined(PROJECT_PORTABLE_POSIX)
inline constexpr bool kChildDiesWithStartingThread = true;
#else
inline constexpr bool kChildDiesWithStartingThread = false;
#endif

// Measuring a child's peak on this platform needs the launcher program.
extern const bool kPeakMemoryNeedsLauncher;

// A started child: its process, its group (a process group, or a job object whose last handle
// kills it), and our ends of its three pipes. Destroying one that was not reaped kills its
// group and reaps it (a detached one is let go).
class Child {
 public:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  // Starts the child and writes what its input pipe takes at once. An error when the program
  // cannot be started; nothing is left running then.
  static Result<Child> start(const ChildLaunch& launch, std::string payload);

  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  ProcessId id() const;
  bool running() const;

  // Feeds the payload and reads both output streams to their end, or until `deadline`: then the
  // group is killed and the result is true (timed out). Closes our pipe ends either way.
  Result<bool> exchange(std::string& out, std::string& err, Deadline deadline);
  // Waits for the child to exit, without reaping it. Past `deadline` kills the group; true then.
  Result<bool> await_exit(Deadline deadline);
  // Ends what is left of the group (unless detached) and reaps the child.
  ExitStatus reap() noexcept;
  // A measured child's peak resident memory in KiB once it ended by itself.
  std::optional<long> peak_kib() const;

 private:
  struct State;
  explicit Child(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace testkit::sys

#endif  // TESTKIT_SYSTEM_H_
