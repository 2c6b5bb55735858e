// tovin's platform room on Windows (Win32 calls only; the C runtime is left out of file I/O, since
// its `open` reads in text mode and its `rename` will not replace).
//
// Windows has no openat: a file inside a held directory is reached by its path. That path keeps
// naming the same directory because the directory is held without FILE_SHARE_DELETE, and Windows
// refuses to rename or remove a directory (or any above it) while a handle inside it is open.
#include "base/win32.h"
// After windows.h, which they need.
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tovin/env.h"

namespace tovin::env {

HandleTraits::Native HandleTraits::invalid() {
  return INVALID_HANDLE_VALUE;
}

void HandleTraits::close(Native handle) {
  ::CloseHandle(handle);
}

namespace {

using base::win32::wide_of;

// The name Win32 is given for `path`: past MAX_PATH an absolute path takes the \\?\ form, which
// lifts the limit (and is taken literally, so it is made absolute and normal first).
std::wstring win32_name(const std::filesystem::path& path) {
  std::wstring name = path.native();
  if (name.size() < MAX_PATH - 12 || name.rfind(LR"(\\?\)", 0) == 0) {
    return name;
  }
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) {
    return name;
  }
  name = full.make_preferred().native();
  if (name.rfind(LR"(\\)", 0) == 0) {
    return LR"(\\?\UNC\)" + name.substr(2);
  }
  return LR"(\\?\)" + name;
}

Status os_error(DWORD err, StatusCode code = StatusCode::kFailed) {
  std::string message = base::win32::error_text(err);
  return Status::error(code, message.empty() ? "system error " + std::to_string(err) : message);
}

bool is_missing(DWORD err) {
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME ||
         err == ERROR_DIRECTORY;
}

Status open_error(DWORD err) {
  return os_error(err, is_missing(err) ? StatusCode::kMissing : StatusCode::kFailed);
}

bool is_in_use(DWORD err) {
  return err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED ||
         err == ERROR_LOCK_VIOLATION;
}

// A regular file opened for reading, with its size; anything else (a pipe, a console, a device)
// is refused and closed.
base::Result<OpenedFile, Status> regular_only(File file) {
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    return Status::error(StatusCode::kNotRegularFile, "not a regular file");
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) {
    return os_error(::GetLastError());
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Status::error(StatusCode::kNotRegularFile, "a directory");
  }
  const std::uint64_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return OpenedFile{std::move(file), size};
}

base::Result<OpenedFile, Status> open_regular(const std::filesystem::path& path) {
  // Every sharing flag: a reader must never stop a writer's replace, nor another reader.
  File file(::CreateFileW(win32_name(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    return open_error(::GetLastError());
  }
  return regular_only(std::move(file));
}

std::chrono::system_clock::time_point time_of(const FILETIME& at) {
  // FILETIME counts 100 ns steps from 1601-01-01; the system clock counts from 1970-01-01.
  constexpr std::int64_t kFrom1601To1970 = 116444736000000000LL;
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(at.dwHighDateTime) << 32) |
                                at.dwLowDateTime) -
      kFrom1601To1970;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>(ticks)));
}

base::Result<Directory, Status> link_refused() {
  return Status::error(StatusCode::kLink, "is a symbolic link");
}

Status write_all(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    const DWORD chunk = static_cast<DWORD>(
        std::min<std::size_t>(content.size(), std::numeric_limits<DWORD>::max() / 2));
    DWORD written = 0;
    if (!::WriteFile(file, content.data(), chunk, &written, nullptr)) {
      return os_error(::GetLastError());
    }
    content.remove_prefix(written);
  }
  return Status::ok();
}

std::filesystem::path in(const Directory& dir, std::string_view name) {
  return dir.path() / path_from_utf8(name);
}

}  // namespace

// --- The process -----------------------------------------------------------------------------

void ensure_standard_streams() {
  constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int fd = 0; fd <= 2; ++fd) {
    const HANDLE handle = ::GetStdHandle(kStandard[fd]);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
      // Left open for the life of the process: it stands in for the stream.
      const HANDLE null =
          ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
      if (null != INVALID_HANDLE_VALUE) {
        ::SetStdHandle(kStandard[fd], null);
      }
    }
    if (::_get_osfhandle(fd) < 0) {
      const int null = ::_open("NUL", _O_RDWR | _O_BINARY);
      if (null >= 0 && null != fd) {
        ::_dup2(null, fd);
        ::_close(null);
      }
    }
    // The runtime's text mode would turn "\n" into "\r\n" on the way out and stop reading input
    // at a 0x1A byte.
    ::_setmode(fd, _O_BINARY);
  }
}

int start(int argc, wchar_t** argv, Main body) {
  ensure_standard_streams();
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    texts.push_back(base::win32::utf8_of(argv[i]));
  }
  std::vector<const char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& text : texts) {
    pointers.push_back(text.c_str());
  }
  pointers.push_back(nullptr);
  return body(argc, pointers.data());
}

void end_now() {
  // The exit status a POSIX shell gives a process killed by SIGKILL, so tests read both alike.
  ::TerminateProcess(::GetCurrentProcess(), 137);
  std::_Exit(137);  // not reached
}

std::optional<std::string> variable(const char* name) {
  return base::win32::variable(name);
}

NativeFile standard_input() {
  return ::GetStdHandle(STD_INPUT_HANDLE);
}

bool is_terminal(NativeFile file) {
  DWORD mode = 0;
  return ::GetFileType(file) == FILE_TYPE_CHAR && ::GetConsoleMode(file, &mode) != 0;
}

bool random_bytes(unsigned char* out, std::size_t size) {
  while (size > 0) {
    const ULONG chunk =
        static_cast<ULONG>(std::min<std::size_t>(size, std::numeric_limits<ULONG>::max()));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    out += chunk;
    size -= chunk;
  }
  return true;
}

// --- Paths -----------------------------------------------------------------------------------

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(wide_of(text));
}

std::string utf8_of(const std::filesystem::path& path) {
  return base::win32::utf8_of(path.native());
}

// --- Reading ---------------------------------------------------------------------------------

base::Result<OpenedFile, Status> open_for_reading(const std::filesystem::path& path) {
  return open_regular(path);
}

base::Result<std::size_t, Status> read_some(NativeFile file, char* buffer, std::size_t size) {
  const DWORD chunk =
      static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max() / 2));
  DWORD got = 0;
  if (!::ReadFile(file, buffer, chunk, &got, nullptr)) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) {
      return std::size_t{0};  // the writer closed its end: the end of the input
    }
    return os_error(err);
  }
  return static_cast<std::size_t>(got);
}

// --- Directories held open -------------------------------------------------------------------

namespace {

// Holds the directory at `path` without delete sharing, so it can be neither renamed nor removed
// while held. With `refuse_link`, a reparse point there is opened as itself and refused.
base::Result<File, Status> hold_directory(const std::filesystem::path& path, bool refuse_link) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (refuse_link) {
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  }
  File handle(::CreateFileW(win32_name(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags,
                            nullptr));
  if (!handle) {
    return open_error(::GetLastError());
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle.get(), &info)) {
    return os_error(::GetLastError());
  }
  if (refuse_link && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Status::error(StatusCode::kLink, "is a symbolic link");
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Status::error(StatusCode::kNotRegularFile, "not a directory");
  }
  return handle;
}

}  // namespace

base::Result<Directory, Status> Directory::open(const std::filesystem::path& path, Links links) {
  base::Result<File, Status> handle = hold_directory(path, links == Links::kRefuse);
  if (!handle) {
    return handle.error();
  }
  return Directory(std::move(*handle), path);
}

base::Result<Directory, Status> Directory::child(std::string_view name) const {
  const std::filesystem::path child_path = path_ / path_from_utf8(name);
  base::Result<File, Status> handle = hold_directory(child_path, true);
  if (!handle) {
    if (handle.error().code() == StatusCode::kLink) {
      return link_refused();
    }
    return handle.error();
  }
  return Directory(std::move(*handle), child_path);
}

Directory::LibraryName Directory::library_name(std::string_view name) const {
  return LibraryName{utf8_of(path_ / path_from_utf8(name)), false, true};
}

base::Result<EntryInfo, Status> entry_info(const Directory& dir, std::string_view name) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // Looks at the entry itself: a reparse point is reported, not followed.
  if (!::GetFileAttributesExW(win32_name(in(dir, name)).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD err = ::GetLastError();
    if (is_missing(err)) {
      return EntryInfo{};
    }
    return os_error(err);
  }
  EntryKind kind = EntryKind::kRegular;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    kind = EntryKind::kLink;
  } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    kind = EntryKind::kDirectory;
  } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    kind = EntryKind::kOther;
  }
  return EntryInfo{kind, time_of(data.ftLastWriteTime)};
}

base::Result<bool, Status> find_name(const Directory& dir,
                                     const std::function<bool(std::string_view name)>& visit) {
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = win32_name(dir.path() / L"*");
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) {
      return false;
    }
    return os_error(err);
  }
  bool stopped = false;
  do {
    const std::wstring_view entry = found.cFileName;
    stopped = entry != L"." && entry != L".." && visit(base::win32::utf8_of(entry));
  } while (!stopped && ::FindNextFileW(search, &found));
  const DWORD err = stopped ? ERROR_NO_MORE_FILES : ::GetLastError();
  ::FindClose(search);
  if (err != ERROR_NO_MORE_FILES) {
    return os_error(err);
  }
  return stopped;
}

base::Result<OpenedFile, Status> open_for_reading(const Directory& dir, std::string_view name) {
  return open_regular(in(dir, name));
}

Status remove(const Directory& dir, std::string_view name) {
  if (!::DeleteFileW(win32_name(in(dir, name)).c_str())) {
    const DWORD err = ::GetLastError();
    return os_error(err, is_missing(err) ? StatusCode::kMissing : StatusCode::kFailed);
  }
  return Status::ok();
}

// --- Writing ---------------------------------------------------------------------------------

Status write_new_file(const Directory& dir, std::string_view name, std::string_view content,
                      std::string_view /*mode_like*/) {
  // A new file takes the directory's inherited access rights, which is what keeps a replaced
  // file's: Windows has no mode bits to carry over.
  File file(::CreateFileW(win32_name(in(dir, name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    const DWORD err = ::GetLastError();
    return os_error(err, err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS
                             ? StatusCode::kInUse
                             : StatusCode::kFailed);
  }
  if (Status written = write_all(file.get(), content); !written) {
    return written;
  }
  if (!::FlushFileBuffers(file.get())) {
    return os_error(::GetLastError());
  }
  return Status::ok();
}

Status replace(const Directory& dir, std::string_view from, std::string_view to) {
  // WRITE_THROUGH returns only once the move is on the disk: Windows has no directory to sync.
  if (!::MoveFileExW(win32_name(in(dir, from)).c_str(), win32_name(in(dir, to)).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD err = ::GetLastError();
    // Refused while another process holds the target open; that passes.
    return os_error(err, is_in_use(err) ? StatusCode::kInUse : StatusCode::kFailed);
  }
  return Status::ok();
}

void sync(const Directory& /*dir*/) {
  // Nothing to do: the move above was written through.
}

// --- The home lock ---------------------------------------------------------------------------

base::Result<File, Status> open_lock_file(const Directory& dir, std::string_view name) {
  File file(::CreateFileW(win32_name(in(dir, name)).c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                          nullptr));
  if (!file) {
    return open_error(::GetLastError());
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return Status::error(StatusCode::kNotRegularFile, "not a regular file");
  }
  return file;
}

base::Result<bool, Status> try_lock(NativeFile file) {
  OVERLAPPED at{};
  // The lock covers one byte far past any content, so a mandatory lock never gets in the way of
  // a reader of the file.
  at.Offset = 0xFFFFFFFEU;
  at.OffsetHigh = 0x7FFFFFFFU;
  if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return true;
  }
  const DWORD err = ::GetLastError();
  if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) {
    return false;
  }
  return os_error(err);
}

}  // namespace tovin::env
