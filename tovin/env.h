// tovin's one door to the operating system. Everything tovin asks of the platform (files that
// must never make it wait, whole-file replacement that survives a crash, the home lock, random
// bytes, the terminal question, the program's arguments and environment) is declared here and
// done in env_posix.cc or env_windows.cc; the rest of tovin is portable C++ over these calls.
//
// Failures come back as a `Status` whose code says what kind (kMissing, kNotRegularFile, kInUse,
// kFailed) and whose message is the system's reason only, without the path: the caller knows what
// it was doing and says so.
#ifndef TOVIN_ENV_H_
#define TOVIN_ENV_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "base/unique_handle.h"
#include "tovin/status.h"

namespace tovin::env {

#ifdef _WIN32
// A Win32 HANDLE, kept as void* so this header needs no <windows.h>.
struct HandleTraits {
  using Native = void*;
  static Native invalid();
  static void close(Native handle);
};
using File = base::UniqueHandle<HandleTraits>;
#else
using File = base::UniqueFd;
#endif
using NativeFile = File::Native;

// --- The process -----------------------------------------------------------------------------

// Makes sure standard input, output and error are open (on the null device where they are not),
// so that no file tovin opens later takes their place and receives what was meant for them.
void ensure_standard_streams();

// Runs `body` with the program's arguments as UTF-8, after `ensure_standard_streams`.
using Main = int (*)(int argc, const char* const* argv);
#ifdef _WIN32
int start(int argc, wchar_t** argv, Main body);
#else
int start(int argc, char** argv, Main body);
#endif

// Ends the process at once, as a kill from outside would: nothing is flushed, closed or removed.
// For test builds that stand for a crash.
[[noreturn]] void end_now();

// The variable `name` as UTF-8, or none when it is unset.
std::optional<std::string> variable(const char* name);

NativeFile standard_input();
bool is_terminal(NativeFile file);

// Fills `out` with random bytes from the system; false when it has none to give.
bool random_bytes(unsigned char* out, std::size_t size);

// --- Paths -----------------------------------------------------------------------------------

// A path from UTF-8 text, and the UTF-8 text of a path (for messages and for libraries that take
// UTF-8 names). On POSIX both are the bytes as they are.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_of(const std::filesystem::path& path);

// --- Reading ---------------------------------------------------------------------------------

struct OpenedFile {
  File file;
  std::uint64_t size = 0;  // when it was opened
};

// Opens the regular file at `path` (a link is followed to it) for reading. The open never waits:
// a FIFO, device or socket is refused unread (kNotRegularFile); nothing there is kMissing.
base::Result<OpenedFile, Status> open_for_reading(const std::filesystem::path& path);

// Reads what is there, up to `size` bytes; 0 at the end. Interrupted reads are retried.
base::Result<std::size_t, Status> read_some(NativeFile file, char* buffer, std::size_t size);

// --- Directories held open -------------------------------------------------------------------

enum class Links { kFollow, kRefuse };

// A directory held open: every file reached through it is in that directory, whatever is renamed
// or linked in its place meanwhile.
class Directory {
 public:
  // With Links::kRefuse a link at `path` itself is refused (kNotRegularFile, "is a symbolic
  // link"); links among the directories above it are followed either way.
  static base::Result<Directory, Status> open(const std::filesystem::path& path, Links links);

  // The directory `name` inside this one; a link there is never followed.
  base::Result<Directory, Status> child(std::string_view name) const;

  // The path this directory was opened as (for messages and for path-based libraries).
  const std::filesystem::path& path() const { return path_; }

  // A name for `name` inside this directory that a path-based library (SQLite) can open, and
  // whether it must be taken as it is, without resolving links in it: where the platform names a
  // held directory itself (/proc/self/fd/N on Linux), that name reaches this directory whatever
  // happens to its path. Elsewhere it is the path, and `stays_put` says whether the directory is
  // kept from moving while held (Windows: held without delete sharing).
  struct LibraryName {
    std::string utf8;
    bool verbatim = false;  // do not resolve links in `utf8`
    bool stays_put = false;
  };
  LibraryName library_name(std::string_view name) const;

  NativeFile native() const { return handle_.get(); }

 private:
  Directory(File handle, std::filesystem::path path)
      : handle_(std::move(handle)), path_(std::move(path)) {}
  File handle_;
  std::filesystem::path path_;
};

enum class EntryKind { kMissing, kRegular, kDirectory, kLink, kOther };

struct EntryInfo {
  EntryKind kind = EntryKind::kMissing;
  std::chrono::system_clock::time_point modified;
};

// What is at `name` in `dir`, without following a link. kMissing is an answer, not a failure.
base::Result<EntryInfo, Status> entry_info(const Directory& dir, std::string_view name);

// The names in `dir`, "." and ".." left out.
base::Result<std::vector<std::string>, Status> list(const Directory& dir);

// Hands each name in `dir` ("." and ".." left out) to `visit`, without keeping any, until it
// returns true: then true; false once every name was seen.
base::Result<bool, Status> find_name(const Directory& dir,
                                     const std::function<bool(std::string_view name)>& visit);

// Opens the regular file `name` in `dir` for reading, as `open_for_reading` does.
base::Result<OpenedFile, Status> open_for_reading(const Directory& dir, std::string_view name);

// Removes the file `name` from `dir`; kMissing when there is none.
Status remove(const Directory& dir, std::string_view name);

// --- Writing ---------------------------------------------------------------------------------

// Creates `name` in `dir` (never through a link; kInUse when something is there already), writes
// `content`, makes it durable (F_FULLFSYNC where the platform has it) and closes it. Its mode is
// that of the regular file `mode_like` in `dir` when there is one, else what the umask gives.
Status write_new_file(const Directory& dir, std::string_view name, std::string_view content,
                      std::string_view mode_like);

// Replaces `to` with `from`, both in `dir`, in one step, durably where the platform can say so.
// kInUse when the platform refuses because another process holds `to` open (Windows); the
// caller may try again.
Status replace(const Directory& dir, std::string_view from, std::string_view to);

// Makes the directory's entries durable where the platform can (POSIX); best effort.
void sync(const Directory& dir);

// --- The home lock ---------------------------------------------------------------------------

// Opens (creating when missing, mode 0600) the lock file `name` in `dir`, never through a link,
// never waiting; only a regular file.
base::Result<File, Status> open_lock_file(const Directory& dir, std::string_view name);

// Takes the exclusive lock on `file` without waiting: true when taken, false when another holds
// it. Closing the file lets it go.
base::Result<bool, Status> try_lock(NativeFile file);

}  // namespace tovin::env

#endif  // TOVIN_ENV_H_
