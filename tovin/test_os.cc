/*
 * The same three helpers are built once on Win32 calls and once on POSIX calls, and _WIN32 picks
 * the set. make_pipe and back_date report a failed system call through harness::fail with the
 * caller's location, so the report points at the test. write_to_pipe has no such path: its caller
 * must compare the returned count with the size it passed. No state is kept between calls.
 */
#include "tovin/test_os.h"

#ifdef _WIN32
#include "base/win32.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

namespace tovin::testing {

#ifdef _WIN32

Pipe make_pipe(harness::SourceLocation where) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  // No security attributes: the handles are not inheritable.
  if (::CreatePipe(&read_end, &write_end, nullptr, 0) == 0) {
    // The code below relies on fail not returning, as nothing else stops null handles from being
    // wrapped.
    harness::fail(fmt::format("CreatePipe: error {}", ::GetLastError()), where);
  }
  return Pipe{env::File(read_end), env::File(write_end)};
}

std::size_t write_to_pipe(env::NativeFile write_end, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    // WriteFile takes a 32-bit length, so a larger rest is clamped, not truncated: 5,368,709,120
    // bytes go as 4,294,967,295 and then 1,073,741,825.
    const DWORD chunk = static_cast<DWORD>(
        std::min<std::size_t>(bytes.size() - written, std::numeric_limits<DWORD>::max()));
    DWORD n = 0;
    if (!::WriteFile(write_end, bytes.data() + written, chunk, &n, nullptr) || n == 0) {
      break;  // the reader closed its end
    }
    written += n;
  }
  return written;
}

void back_date(const std::filesystem::path& path, std::chrono::seconds age,
               harness::SourceLocation where) {
  // Backup semantics open a directory as well as a file.
  const HANDLE handle = ::CreateFileW(
      path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    harness::fail(fmt::format("cannot open {} to back-date it: error {}", env::utf8_of(path),
                              ::GetLastError()),
                  where);
  }
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  // FILETIME holds two 32-bit halves; the subtraction needs them joined so that a borrow reaches
  // the high one. An age of 60 s takes off 600,000,000 ticks.
  ULARGE_INTEGER ticks{};
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  ticks.QuadPart -= static_cast<ULONGLONG>(age.count()) * 10'000'000ULL;  // 100 ns units
  FILETIME then{};
  then.dwLowDateTime = ticks.LowPart;
  then.dwHighDateTime = ticks.HighPart;
  // The null leaves the creation time alone; access and write time both move.
  const bool set = ::SetFileTime(handle, nullptr, &then, &then) != 0;
  // Read before CloseHandle, which may overwrite the thread's last error.
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (!set) {
    harness::fail(fmt::format("cannot back-date {}: error {}", env::utf8_of(path), error), where);
  }
}

#else

Pipe make_pipe(harness::SourceLocation where) {
  int fds[2];
#if defined(__linux__)
  // pipe2 sets the flag as it creates the ends, so a fork on another thread cannot slip in
  // between.
  const int made = ::pipe2(fds, O_CLOEXEC);
#else
  const int made = ::pipe(fds);
#endif
  if (made != 0) {
    harness::fail(fmt::format("pipe: {}", std::strerror(errno)), where);
  }
  Pipe pipe{env::File(fds[0]), env::File(fds[1])};
#if !defined(__linux__)
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
  return pipe;
}

std::size_t write_to_pipe(env::NativeFile write_end, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(write_end, bytes.data() + written, bytes.size() - written);
    // A signal came before any byte was written, so the same range is tried again.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;  // the reader closed its end (EPIPE: the test program ignores SIGPIPE)
    }
    written += static_cast<std::size_t>(n);
  }
  return written;
}

void back_date(const std::filesystem::path& path, std::chrono::seconds age,
               harness::SourceLocation where) {
  std::error_code ec;
  // The error_code overload does not throw, so a failure reaches the harness with `where`.
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age, ec);
  if (ec) {
    harness::fail(fmt::format("cannot back-date {}: {}", path.string(), ec.message()), where);
  }
}

#endif

}  // namespace tovin::testing
