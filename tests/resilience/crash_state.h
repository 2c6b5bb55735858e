// What a power cut may leave of a run's file updates. The updates a run made, in order, with its
// durability barriers (a file's fsync, a directory's fsync), and the sandbox it started from, give
// every state a file system that keeps only what was made durable may come back with:
//   - a data write or truncation not yet synced may be lost, wholly or from any 4 KiB block on;
//   - a create, rename, link or unlink is durable only once its directory (each of them, for a
//     rename between two) is synced;
//   - a file's fsync (or fdatasync) makes its data and size durable, not its name;
//   - updates to one directory persist in order; updates to different files and directories may
//     persist in any order unless a sync covers both.
#ifndef TESTS_RESILIENCE_CRASH_STATE_H_
#define TESTS_RESILIENCE_CRASH_STATE_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace resilience {

// A directory tree in memory: each path (relative, "a/b") names a directory or a file, and a file
// names the inode whose bytes it holds (two names may share one through a hard link).
struct FileTree {
  struct Entry {
    bool directory = false;
    std::uint64_t inode = 0;
  };
  std::map<std::string, Entry> entries;
  std::map<std::uint64_t, std::string> contents;
  std::uint64_t next_inode = 1;

  // The tree under `root` as it stands (regular files and directories; anything else is left out).
  static FileTree read_from(const std::filesystem::path& root);
  // Lays the tree under `root`, which must be empty.
  void write_to(const std::filesystem::path& root) const;
  // The inode a path names, when it names a file.
  std::optional<std::uint64_t> file_at(const std::string& path) const;
  bool is_directory(const std::string& path) const;
  // Paths, kinds and bytes, in path order: equal trees give equal texts.
  std::string fingerprint() const;
};

struct FileUpdate {
  enum class Kind {
    kCreate,    // path: a new empty file (inode)
    kMkdir,     // path: a new directory
    kWrite,     // inode: bytes at offset
    kTruncate,  // inode: to size
    kRename,    // path -> to
    kLink,      // path -> to, a second name for the same file
    kUnlink,    // path (a file, or an empty directory)
    kSyncFile,  // inode: a barrier for its data
    kSyncDir,   // path (the directory, "" for the root): a barrier for the names in it
  };
  Kind kind = Kind::kWrite;
  std::string path;
  std::string to;
  std::uint64_t inode = 0;
  std::uint64_t offset = 0;  // kWrite; the size for kTruncate
  std::string bytes;
  std::string what;  // for messages, e.g. "unlink perch/spool.db-journal"

  bool is_barrier() const { return kind == Kind::kSyncFile || kind == Kind::kSyncDir; }
  bool is_data() const { return kind == Kind::kWrite || kind == Kind::kTruncate; }
};

// Applies one update to `tree`; an update whose file or name a dropped update left missing is
// skipped, as the file system would have nothing to apply it to.
void apply(FileTree& tree, const FileUpdate& update);

// One state a power cut may leave.
struct CrashState {
  std::size_t point = 0;              // the first `point` updates were made when the power went
  std::vector<std::size_t> dropped;   // indices of updates made but lost
  std::optional<std::size_t> torn;    // an update kept only in part...
  std::uint64_t torn_kept_bytes = 0;  // ...its first this many bytes
  FileTree tree;
};

// The distinct states (by content) a power cut may leave after each prefix of `updates`, applied
// to `start`. The count is bounded: at each crash point, nothing lost; everything unsynced lost;
// for each file and each directory, its unsynced updates lost from each one on; each unsynced data
// write lost alone; and each unsynced write longer than a 4 KiB block kept up to each block
// boundary within it.
std::vector<CrashState> crash_states(const FileTree& start, const std::vector<FileUpdate>& updates);

// "update 12 (unlink perch/spool.db-journal), update 14 (...)", or "none".
std::string describe_losses(const CrashState& state, const std::vector<FileUpdate>& updates);

}  // namespace resilience

#endif  // TESTS_RESILIENCE_CRASH_STATE_H_
