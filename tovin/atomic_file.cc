/*
 * Builds the new content under a temporary name, flushes it to disk and only then renames it over
 * the target, so whoever opens the target finds either the old content or the new, whole. From the
 * moment the temporary exists, each early return leaves its removal to the destructor of
 * TemporaryFile, until commit() switches that off after the rename. The sweep for leftovers
 * recognises names by the same suffix length and layout that the writer uses, so the two must
 * change together.
 */
#include "tovin/atomic_file.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tovin/fault_point.h"
#include "tovin/unique_fd.h"

namespace tovin {
namespace {

// Copies the text at once, because a later strerror call may overwrite the buffer it returns.
std::string errno_text(int err) {
  return std::strerror(err);
}

// Removes the temporary file unless it has been renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!committed_) {
      ::unlink(path_.c_str());
    }
  }
  const std::string& path() const { return path_; }
  void commit() { committed_ = true; }

 private:
  std::string path_;
  bool committed_ = false;
};

// A single write may take only part of the content, so the loop drops what was taken and goes on;
// a signal before any byte was written just repeats the call.
Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Status::error(errno_text(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::ok();
}

// A bare name such as "state.json" has an empty parent path, which cannot be opened as a
// directory, so it becomes ".".
std::filesystem::path directory_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// mkostemp requires these six trailing X's and replaces them.
constexpr std::string_view kTemporarySuffix = "XXXXXX";

bool is_mkstemp_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Keeps the fraction of a second, so that files changed within the same second as the cutoff still
// compare correctly.
std::chrono::system_clock::time_point modified_at(const struct stat& st) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

// The length test comes first and keeps the later indexing in range. For "state.json" (10
// characters) a match has 10 + 2 + 6 = 18, with the second dot at index 11.
bool is_temporary_name_for(const std::filesystem::path& path, std::string_view entry_name) {
  const std::string target = path.filename().string();
  // "." + target + "." + six characters
  if (entry_name.size() != target.size() + 2 + kTemporarySuffix.size() ||
      entry_name.front() != '.' || entry_name.substr(1, target.size()) != target ||
      entry_name[1 + target.size()] != '.') {
    return false;
  }
  for (const char c : entry_name.substr(entry_name.size() - kTemporarySuffix.size())) {
    if (!is_mkstemp_character(c)) {
      return false;
    }
  }
  return true;
}

int remove_stale_temporaries(const std::filesystem::path& path,
                             std::chrono::system_clock::time_point stale_before,
                             const DiagnosticSink& report) {
  const std::filesystem::path dir = directory_of(path);
  int removed = 0;
  std::error_code ec;
  // A directory that cannot be opened or read further ends the loop through `ec`; the count so far
  // is still returned.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& entry = it->path();
    if (!is_temporary_name_for(path, entry.filename().string())) {
      continue;
    }
    struct stat st {};
    // lstat judges a symbolic link itself, not its target. An entry modified exactly at the cutoff
    // counts as live and stays.
    if (::lstat(entry.c_str(), &st) != 0 || modified_at(st) >= stale_before) {
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      // Never one of ours: left alone, but worth saying, since it is not what its name claims.
      if (report) {
        report(fmt::format("{} is not a regular file; left in place", entry.string()));
      }
      continue;
    }
    if (::unlink(entry.c_str()) == 0) {
      ++removed;
    } else if (report && errno != ENOENT) {
      // ENOENT means that someone else removed the file first, which is the wanted result.
      report(fmt::format("cannot remove the stale temporary file {}: {}", entry.string(),
                         errno_text(errno)));
    }
  }
  return removed;
}

Status replace_file_atomically(const std::filesystem::path& path, std::string_view content,
                               std::optional<std::chrono::system_clock::time_point> stale_before) {
  const std::filesystem::path dir = directory_of(path);
  if (stale_before) {
    remove_stale_temporaries(path, *stale_before);
  }
  std::string temporary_name = ".";  // appended piecewise: g++ 12 -O2 misreports "." + string
  temporary_name += path.filename().string();
  temporary_name += '.';
  temporary_name += kTemporarySuffix;
  std::string pattern = (dir / temporary_name).string();
  // mkostemp writes the chosen name into `pattern`, which from here on holds the real path.
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) {
    return Status::error(
        fmt::format("cannot create a temporary file in {}: {}", dir.string(), errno_text(errno)));
  }
  TemporaryFile temporary(pattern);
  // mkostemp creates the file readable by its owner alone; fchmod is not subject to the umask.
  if (::fchmod(fd.get(), 0644) != 0) {
    return Status::error(fmt::format("cannot set mode of {}: {}", pattern, errno_text(errno)));
  }
  if (Status written = write_all(fd.get(), content); !written) {
    return Status::error(fmt::format("cannot write {}: {}", pattern, written.message()));
  }
  // Without this flush before the rename, a crash could leave the new name pointing at content
  // that never reached the disk.
  if (::fsync(fd.get()) != 0) {
    return Status::error(fmt::format("cannot flush {}: {}", pattern, errno_text(errno)));
  }
  // release() gives up ownership first, so the descriptor is not closed a second time on return.
  if (::close(fd.release()) != 0) {
    return Status::error(fmt::format("cannot close {}: {}", pattern, errno_text(errno)));
  }
  fault_point("temporary-written");
  if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
    return Status::error(
        fmt::format("cannot rename into {}: {}", path.string(), errno_text(errno)));
  }
  temporary.commit();
  // Make the rename itself durable; a failure here leaves a complete file, so it is not an error.
  if (UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir_fd) {
    ::fsync(dir_fd.get());
  }
  return Status::ok();
}

}  // namespace tovin
