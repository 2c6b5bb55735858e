// tovin's platform room on POSIX systems (Linux, macOS, the BSDs). Linux-only calls sit behind
// TOVIN_ENV_LINUX with a portable path beside them; a PROJECT_PORTABLE_POSIX build takes the
// portable paths on Linux too, so they are built and tested here.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "tovin/env.h"

#if defined(__linux__) && !defined(PROJECT_PORTABLE_POSIX)
#define TOVIN_ENV_LINUX 1
#include <sys/random.h>
#endif

namespace tovin::env {
namespace {

// Every descriptor tovin opens is closed on exec and never becomes a controlling terminal.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY;

Status os_error(int err, StatusCode code = StatusCode::kFailed) {
  return Status::error(code, std::strerror(err));
}

// The kind a failed open of something that should be there gives.
Status open_error(int err) {
  if (err == ENOENT || err == ENOTDIR) {
    return os_error(err, StatusCode::kMissing);
  }
  if (err == ENXIO || err == ELOOP) {
    // ENXIO is what opening a socket gives. A loop of symbolic links leads to no file and never
    // will: no retry can make it one.
    return os_error(err, StatusCode::kNotRegularFile);
  }
  return os_error(err);
}

int retry_open(int dir, const char* name, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::openat(dir, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The directory that holds the last name of `path`, reached one name at a time from the root or
// the working directory, and that last name: for a path longer than the system takes in one call
// (PATH_MAX). Each step follows links as a lookup of the whole path would. Invalid (errno set)
// when a step fails.
File parent_reached_by_steps(const std::string& path, std::string& leaf) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') {
    trimmed.pop_back();
  }
  const std::string::size_type last = trimmed.find_last_of('/');
  if (last == std::string::npos) {
    errno = ENAMETOOLONG;  // one name too long for the file system
    return File();
  }
  leaf = trimmed.substr(last + 1);
#if defined(TOVIN_ENV_LINUX) && defined(O_PATH)
  constexpr int kStepFlags = O_PATH | O_DIRECTORY | kOpenFlags;  // needs search right only
#elif defined(O_SEARCH)
  constexpr int kStepFlags = O_SEARCH | O_DIRECTORY | kOpenFlags;
#else
  constexpr int kStepFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | kOpenFlags;
#endif
  File dir(retry_open(AT_FDCWD, trimmed[0] == '/' ? "/" : ".", kStepFlags));
  std::string::size_type begin = 0;
  while (dir && begin < last) {
    std::string::size_type end = trimmed.find('/', begin);
    if (end == std::string::npos || end > last) {
      end = last;
    }
    const std::string step = trimmed.substr(begin, end - begin);
    begin = end + 1;
    if (step.empty() || step == ".") {
      continue;
    }
    dir = File(retry_open(dir.get(), step.c_str(), kStepFlags));
  }
  return dir;
}

// openat(AT_FDCWD, path, ...) for a path of any length.
int open_path(const std::string& path, int flags, mode_t mode = 0) {
  const int fd = retry_open(AT_FDCWD, path.c_str(), flags, mode);
  if (fd >= 0 || errno != ENAMETOOLONG) {
    return fd;
  }
  std::string leaf;
  const File parent = parent_reached_by_steps(path, leaf);
  return parent ? retry_open(parent.get(), leaf.c_str(), flags, mode) : -1;
}

// Whether `path` (of any length) names a symbolic link itself.
bool is_link_path(const std::string& path) {
  struct stat st {};
  if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return S_ISLNK(st.st_mode);
  }
  std::string leaf;
  const File parent = errno == ENAMETOOLONG ? parent_reached_by_steps(path, leaf) : File();
  return parent && ::fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(st.st_mode);
}

// A regular file opened for reading, with its size; anything else is refused and closed.
base::Result<OpenedFile, Status> regular_only(File fd) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return os_error(errno);
  }
  if (!S_ISREG(st.st_mode)) {
    return Status::error(StatusCode::kNotRegularFile, "not a regular file");
  }
  return OpenedFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

base::Result<OpenedFile, Status> open_regular_at(int dir, const char* name) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that may never come.
  // It changes nothing for the regular files that are read.
  File fd(retry_open(dir, name, O_RDONLY | O_NONBLOCK | kOpenFlags));
  if (!fd) {
    return open_error(errno);
  }
  return regular_only(std::move(fd));
}

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return os_error(errno);
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::ok();
}

// fsync, or where the platform has it the call that also empties the drive's own cache (macOS
// fsync stops at the drive).
int sync_fd(int fd) {
#if defined(F_FULLFSYNC)
  if (::fcntl(fd, F_FULLFSYNC) == 0) {  // NOLINT(*-vararg)
    return 0;
  }
#endif
  return ::fsync(fd);
}

std::chrono::system_clock::time_point modified_at(const struct stat& st) {
#if defined(__APPLE__)
  const struct timespec& at = st.st_mtimespec;
#else
  const struct timespec& at = st.st_mtim;
#endif
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec)));
}

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) {
    return EntryKind::kRegular;
  }
  if (S_ISDIR(mode)) {
    return EntryKind::kDirectory;
  }
  if (S_ISLNK(mode)) {
    return EntryKind::kLink;
  }
  return EntryKind::kOther;
}

// The permission bits a new file in `dir` takes after the regular file `model` there, if any.
std::optional<mode_t> mode_of(int dir, std::string_view model) {
  if (model.empty()) {
    return std::nullopt;
  }
  struct stat st {};
  if (::fstatat(dir, std::string(model).c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return st.st_mode & 0777;
}

}  // namespace

// --- The process -----------------------------------------------------------------------------

void ensure_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {  // NOLINT(*-vararg)
      continue;
    }
    // The lowest free descriptor is `fd` itself, since those below it are open by now.
    const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);  // NOLINT(*-vararg)
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

int start(int argc, char** argv, Main body) {
  ensure_standard_streams();
  return body(argc, argv);
}

void end_now() {
  ::raise(SIGKILL);
  std::_Exit(137);  // not reached: SIGKILL cannot be caught
}

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read once at start
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

NativeFile standard_input() {
  return STDIN_FILENO;
}

bool is_terminal(NativeFile file) {
  return ::isatty(file) == 1;
}

bool random_bytes(unsigned char* out, std::size_t size) {
#if defined(TOVIN_ENV_LINUX)
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t n = ::getrandom(out + filled, size - filled, 0);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  return true;
#elif defined(__APPLE__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
  ::arc4random_buf(out, size);
  return true;
#else
  File urandom(retry_open(AT_FDCWD, "/dev/urandom", O_RDONLY | kOpenFlags));
  std::size_t filled = 0;
  while (urandom && filled < size) {
    const ssize_t n = ::read(urandom.get(), out + filled, size - filled);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;  // an end of a random device is as much a failure as an error
    }
    filled += static_cast<std::size_t>(n);
  }
  return filled == size;
#endif
}

// --- Paths -----------------------------------------------------------------------------------

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string utf8_of(const std::filesystem::path& path) {
  return path.native();
}

// --- Reading ---------------------------------------------------------------------------------

base::Result<OpenedFile, Status> open_for_reading(const std::filesystem::path& path) {
  File fd(open_path(path.native(), O_RDONLY | O_NONBLOCK | kOpenFlags));
  if (!fd) {
    return open_error(errno);
  }
  return regular_only(std::move(fd));
}

base::Result<std::size_t, Status> read_some(NativeFile file, char* buffer, std::size_t size) {
  while (true) {
    const ssize_t n = ::read(file, buffer, size);
    if (n >= 0) {
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      return os_error(errno);
    }
  }
}

// --- Directories held open -------------------------------------------------------------------

namespace {

base::Result<Directory, Status> link_refused() {
  return Status::error(StatusCode::kLink, "is a symbolic link");
}

// Tells a refused link from the other reasons an O_NOFOLLOW directory open fails (the error
// differs between systems: ELOOP, ENOTDIR, EMLINK).
bool is_link_at(int dir, const char* name) {
  struct stat st {};
  return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

base::Result<Directory, Status> Directory::open(const std::filesystem::path& path, Links links) {
  int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | kOpenFlags;
  if (links == Links::kRefuse) {
    flags |= O_NOFOLLOW;
  }
  File fd(open_path(path.native(), flags));
  if (!fd) {
    const int err = errno;
    if (links == Links::kRefuse && is_link_path(path.native())) {
      return link_refused();
    }
    return err == ENOTDIR && !is_link_path(path.native())
               ? Status::error(StatusCode::kNotRegularFile, "not a directory")
               : open_error(err);
  }
  return Directory(std::move(fd), path);
}

base::Result<Directory, Status> Directory::child(std::string_view name) const {
  const std::string child_name(name);
  File fd(retry_open(handle_.get(), child_name.c_str(),
                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | kOpenFlags));
  if (!fd) {
    const int err = errno;
    if (is_link_at(handle_.get(), child_name.c_str())) {
      return link_refused();
    }
    return err == ENOTDIR ? Status::error(StatusCode::kNotRegularFile, "not a directory")
                          : open_error(err);
  }
  return Directory(std::move(fd), path_ / child_name);
}

Directory::LibraryName Directory::library_name(std::string_view name) const {
#if defined(TOVIN_ENV_LINUX)
  // The kernel resolves /proc/self/fd/N to the open directory itself, not to its path; SQLite
  // must not resolve it by readlink either, which would bring the path back.
  std::string held = "/proc/self/fd/" + std::to_string(handle_.get()) + "/";
  held.append(name);
  if (::access("/proc/self/fd", X_OK) == 0) {
    return LibraryName{std::move(held), true, true};
  }
#endif
  return LibraryName{utf8_of(path_ / std::string(name)), false, false};
}

base::Result<EntryInfo, Status> entry_info(const Directory& dir, std::string_view name) {
  struct stat st {};
  if (::fstatat(dir.native(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      return EntryInfo{};
    }
    return os_error(errno);
  }
  return EntryInfo{kind_of(st.st_mode), modified_at(st)};
}

base::Result<bool, Status> find_name(const Directory& dir,
                                     const std::function<bool(std::string_view name)>& visit) {
  // fdopendir takes the descriptor over, so it gets a copy of the held one (and rewinds it).
  const int copy = ::fcntl(dir.native(), F_DUPFD_CLOEXEC, 0);  // NOLINT(*-vararg)
  if (copy < 0) {
    return os_error(errno);
  }
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    const int err = errno;
    ::close(copy);
    return os_error(err);
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> owned(stream, &::closedir);
  ::rewinddir(stream);
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {  // NOLINT(concurrency-mt-unsafe): own stream
    const std::string_view entry_name = entry->d_name;
    if (entry_name != "." && entry_name != ".." && visit(entry_name)) {
      return true;
    }
    errno = 0;
  }
  if (errno != 0) {
    return os_error(errno);  // the walk was cut short: a name may have been missed
  }
  return false;
}

base::Result<OpenedFile, Status> open_for_reading(const Directory& dir, std::string_view name) {
  return open_regular_at(dir.native(), std::string(name).c_str());
}

Status remove(const Directory& dir, std::string_view name) {
  if (::unlinkat(dir.native(), std::string(name).c_str(), 0) != 0) {
    return os_error(errno, errno == ENOENT ? StatusCode::kMissing : StatusCode::kFailed);
  }
  return Status::ok();
}

// --- Writing ---------------------------------------------------------------------------------

Status write_new_file(const Directory& dir, std::string_view name, std::string_view content,
                      std::string_view mode_like) {
  const std::string file_name(name);
  // 0666 lets the umask decide, as for any new file the user's programs make.
  File fd(retry_open(dir.native(), file_name.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0666));
  if (!fd) {
    return os_error(errno, errno == EEXIST ? StatusCode::kInUse : StatusCode::kFailed);
  }
  if (const std::optional<mode_t> mode = mode_of(dir.native(), mode_like);
      mode && ::fchmod(fd.get(), *mode) != 0) {
    return os_error(errno);
  }
  if (Status written = write_all(fd.get(), content); !written) {
    return written;
  }
  if (sync_fd(fd.get()) != 0) {
    return os_error(errno);
  }
  if (::close(fd.release()) != 0) {
    return os_error(errno);
  }
  return Status::ok();
}

Status replace(const Directory& dir, std::string_view from, std::string_view to) {
  if (::renameat(dir.native(), std::string(from).c_str(), dir.native(), std::string(to).c_str()) !=
      0) {
    return os_error(errno);
  }
  return Status::ok();
}

void sync(const Directory& dir) {
  sync_fd(dir.native());
}

// --- The home lock ---------------------------------------------------------------------------

base::Result<File, Status> open_lock_file(const Directory& dir, std::string_view name) {
  File fd(retry_open(dir.native(), std::string(name).c_str(),
                     O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | kOpenFlags, 0600));
  if (!fd) {
    return os_error(errno, errno == ELOOP ? StatusCode::kLink : StatusCode::kFailed);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Status::error(StatusCode::kNotRegularFile, "not a regular file");
  }
  return fd;
}

base::Result<bool, Status> try_lock(NativeFile file) {
  while (::flock(file, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return false;
    }
    if (errno != EINTR) {
      return os_error(errno);
    }
  }
  return true;
}

}  // namespace tovin::env
