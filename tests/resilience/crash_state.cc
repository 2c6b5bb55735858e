/*
 * Works out which directory trees a power cut could leave, by replaying a list of file updates in
 * memory with some of them lost. crash_states first asks durable_at which later barrier secures
 * each update, then has losses_at list the permitted losses at each crash point. Each loss is
 * replayed through apply onto a fresh copy of the starting tree, and the result is kept only if
 * its fingerprint has not been met before. Order matters throughout: an update's index is its
 * place in time, and a crash point is the count of updates already made.
 */
#include "tests/resilience/crash_state.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <functional>
#include <set>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "harness/check.h"
#include "testkit/files.h"

namespace resilience {
namespace {

namespace fs = std::filesystem;

// Writes persist in whole blocks of this size, at most.
constexpr std::uint64_t kBlock = 4096;
// Being the largest value, it fails each `< point` test and wins each std::max, so an update
// without its barrier counts as unsynced at all crash points.
constexpr std::size_t kNever = static_cast<std::size_t>(-1);

// A name with no slash gives "", which is also how a kSyncDir names the root, so the two compare
// equal.
std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The slash test keeps "p2/db" from counting as inside "p".
bool below(const std::string& path, const std::string& dir) {
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

// The directories whose sync makes a name update durable.
std::vector<std::string> directories_of(const FileUpdate& update) {
  std::vector<std::string> dirs = {parent_of(update.path)};
  if ((update.kind == FileUpdate::Kind::kRename || update.kind == FileUpdate::Kind::kLink) &&
      parent_of(update.to) != dirs.front()) {
    dirs.push_back(parent_of(update.to));
  }
  return dirs;
}

// The objects whose updates persist in order: a file's data, or a directory's names.
std::vector<std::string> objects_of(const FileUpdate& update) {
  // The prefixes keep file and directory keys apart in the map losses_at builds. A rename between
  // two directories is listed under both.
  if (update.is_data()) {
    return {fmt::format("inode {}", update.inode)};
  }
  std::vector<std::string> objects;
  for (const std::string& dir : directories_of(update)) {
    objects.push_back("dir " + dir);
  }
  return objects;
}

// For each update, the index of the barrier that makes it durable (kNever when none does).
std::vector<std::size_t> durable_at(const std::vector<FileUpdate>& updates) {
  // Barriers keep kNever here, so a caller has to test is_barrier before reading their entry, as
  // losses_at does.
  std::vector<std::size_t> at(updates.size(), kNever);
  for (std::size_t i = 0; i < updates.size(); ++i) {
    const FileUpdate& update = updates[i];
    if (update.is_barrier()) {
      continue;
    }
    const auto first_sync = [&updates, i](const auto& covers) {
      // The search starts after the update, since an earlier sync cannot cover it. An unlink of
      // "p/db-journal" at index 6 followed by a sync of "p" at 7 gives 7; a sync of the root alone
      // does not match "p" and gives kNever.
      for (std::size_t j = i + 1; j < updates.size(); ++j) {
        if (covers(updates[j])) {
          return j;
        }
      }
      return kNever;
    };
    if (update.is_data()) {
      at[i] = first_sync([&update](const FileUpdate& later) {
        return later.kind == FileUpdate::Kind::kSyncFile && later.inode == update.inode;
      });
      continue;
    }
    // A rename between directories synced at 5 and 9 is durable only at 9, and if either is never
    // synced the result stays kNever.
    std::size_t latest = 0;
    for (const std::string& dir : directories_of(update)) {
      latest = std::max(latest, first_sync([&dir](const FileUpdate& later) {
                          return later.kind == FileUpdate::Kind::kSyncDir && later.path == dir;
                        }));
    }
    at[i] = latest;
  }
  return at;
}

// Both parts empty means that nothing was lost. losses_at fills either the dropped set or the torn
// update, not both.
struct Loss {
  std::set<std::size_t> dropped;
  std::optional<std::size_t> torn;
  std::uint64_t torn_kept_bytes = 0;
};

// The losses the model allows at crash point `point`, within the bound crash_states states.
std::vector<Loss> losses_at(const std::vector<FileUpdate>& updates,
                            const std::vector<std::size_t>& durable, std::size_t point) {
  std::vector<std::size_t> unsynced;
  std::map<std::string, std::vector<std::size_t>> by_object;
  for (std::size_t i = 0; i < point; ++i) {
    // A barrier at index 7 has been made only once the point is 8, so at point 7 the update it
    // covers can still be lost.
    if (updates[i].is_barrier() || durable[i] < point) {
      continue;
    }
    unsynced.push_back(i);
    for (const std::string& object : objects_of(updates[i])) {
      by_object[object].push_back(i);
    }
  }
  // The empty loss comes first, which makes the untouched start the first state crash_states
  // returns.
  std::vector<Loss> losses = {Loss{}};
  if (unsynced.empty()) {
    return losses;
  }
  losses.push_back(Loss{{unsynced.begin(), unsynced.end()}, std::nullopt, 0});
  for (const auto& [object, indices] : by_object) {
    // Only tails are dropped, because updates to one object persist in order: indices 2, 5, 7 give
    // {2, 5, 7}, {5, 7} and {7}, never {2} from this loop.
    for (std::size_t from = 0; from < indices.size(); ++from) {
      losses.push_back(Loss{
          {indices.begin() + static_cast<std::ptrdiff_t>(from), indices.end()}, std::nullopt, 0});
    }
  }
  for (const std::size_t i : unsynced) {
    const FileUpdate& update = updates[i];
    if (!update.is_data()) {
      continue;
    }
    // Data may also go missing from the middle, with a later write to the same file surviving.
    // Name updates get no such entry.
    losses.push_back(Loss{{i}, std::nullopt, 0});
    if (update.kind != FileUpdate::Kind::kWrite) {
      continue;
    }
    const std::uint64_t end = update.offset + update.bytes.size();
    // Boundaries are those of the file, not of the write. 10000 bytes at offset 100 end at 10100,
    // so the boundaries are 4096 and 8192 and the kept lengths 3996 and 8092. The strict
    // comparison leaves out a write kept whole.
    for (std::uint64_t boundary = (update.offset / kBlock + 1) * kBlock; boundary < end;
         boundary += kBlock) {
      losses.push_back(Loss{{}, i, boundary - update.offset});
    }
  }
  return losses;
}

}  // namespace

FileTree FileTree::read_from(const fs::path& root) {
  FileTree tree;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    const std::string path = it->path().lexically_relative(root).string();
    // Tested first because is_directory and is_regular_file follow links and would take a link for
    // its target.
    if (it->is_symlink(error)) {
      continue;
    }
    if (it->is_directory(error)) {
      tree.entries[path] = Entry{true, 0};
    } else if (it->is_regular_file(error)) {
      // Numbers are the tree's own, given per path, so two hard-linked names on disk come in as
      // separate files. Counting starts at 1, leaving 0 to directories.
      const std::uint64_t inode = tree.next_inode++;
      tree.entries[path] = Entry{false, inode};
      testkit::Result<std::string> bytes = testkit::read_file(it->path());
      HARNESS_CHECK_MSG(bytes.ok(), "cannot read {}", it->path().string());
      tree.contents[inode] = std::move(bytes.value());
    }
  }
  // A failed listing or step ends the loop early; this check keeps a partial tree from being
  // returned as if complete.
  HARNESS_CHECK_MSG(!error, "cannot list {}: {}", root.string(), error.message());
  return tree;
}

void FileTree::write_to(const fs::path& root) const {
  for (const auto& [path, entry] : entries) {  // a directory sorts before what it holds
    if (entry.directory) {
      fs::create_directories(root / path);
      continue;
    }
    const auto content = contents.find(entry.inode);
    testkit::write_file_for_case(root / path,
                                 content == contents.end() ? std::string() : content->second);
  }
}

std::optional<std::uint64_t> FileTree::file_at(const std::string& path) const {
  const auto found = entries.find(path);
  if (found == entries.end() || found->second.directory) {
    return std::nullopt;
  }
  return found->second.inode;
}

bool FileTree::is_directory(const std::string& path) const {
  // The root has no entry of its own, so without this case nothing could be created at the top
  // level.
  if (path.empty()) {
    return true;
  }
  const auto found = entries.find(path);
  return found != entries.end() && found->second.directory;
}

// Inode numbers are left out, so trees that differ only in numbering or in unnamed contents read
// alike. The byte count before the contents keeps file bytes from being mistaken for further
// entries.
std::string FileTree::fingerprint() const {
  std::string text;
  for (const auto& [path, entry] : entries) {
    text += path;
    text += '\0';
    if (entry.directory) {
      text += "dir\n";
      continue;
    }
    const auto content = contents.find(entry.inode);
    const std::string& bytes = content == contents.end() ? std::string() : content->second;
    text += fmt::format("{}\n", bytes.size());
    text += bytes;
  }
  return text;
}

void apply(FileTree& tree, const FileUpdate& update) {
  using Kind = FileUpdate::Kind;
  switch (update.kind) {
    case Kind::kCreate:
    case Kind::kMkdir:
      if (tree.is_directory(parent_of(update.path)) && !tree.entries.contains(update.path)) {
        tree.entries[update.path] = FileTree::Entry{update.kind == Kind::kMkdir, update.inode};
        if (update.kind == Kind::kCreate) {
          tree.contents.try_emplace(update.inode);
        }
      }
      return;
    case Kind::kWrite: {
      // This works by inode, not by name, so a write still lands when the file's create was lost;
      // the bytes then stay without a name and never reach the disk or the fingerprint.
      std::string& bytes = tree.contents[update.inode];
      const std::size_t end = update.offset + update.bytes.size();
      // Grows the file but never shrinks it. Three bytes written at 8 into a 7-byte file make it
      // 11 long, with a zero at 7.
      if (bytes.size() < end) {
        bytes.resize(end, '\0');
      }
      std::copy(update.bytes.begin(), update.bytes.end(),
                bytes.begin() + static_cast<std::ptrdiff_t>(update.offset));
      return;
    }
    case Kind::kTruncate:
      tree.contents[update.inode].resize(update.offset, '\0');
      return;
    case Kind::kRename: {
      const auto found = tree.entries.find(update.path);
      if (found == tree.entries.end() || !tree.is_directory(parent_of(update.to))) {
        return;
      }
      const FileTree::Entry moved = found->second;
      std::vector<std::pair<std::string, FileTree::Entry>> inside;
      // The walk goes on to the end of the map, because what a directory holds need not follow it
      // directly: "p.tmp" sorts between "p" and "p/db". Moved entries are gathered first and
      // inserted afterwards, so the walk never meets them under their new names.
      for (auto it = std::next(found); it != tree.entries.end();) {
        if (!below(it->first, update.path)) {
          ++it;
          continue;
        }
        inside.emplace_back(update.to + it->first.substr(update.path.size()), it->second);
        it = tree.entries.erase(it);
      }
      tree.entries.erase(update.path);
      // Replaces whatever the target named before; the old file's bytes stay in contents under
      // their inode.
      tree.entries[update.to] = moved;
      for (auto& [path, entry] : inside) {
        tree.entries[path] = entry;
      }
      return;
    }
    case Kind::kLink:
      if (const std::optional<std::uint64_t> inode = tree.file_at(update.path);
          inode.has_value() && tree.is_directory(parent_of(update.to)) &&
          !tree.entries.contains(update.to)) {
        // Sharing the inode makes later writes show under both names.
        tree.entries[update.to] = FileTree::Entry{false, *inode};
      }
      return;
    case Kind::kUnlink:
      // Only the name goes. The contents stay, since another name may still hold the inode.
      tree.entries.erase(update.path);
      return;
    case Kind::kSyncFile:
    // Barriers change no tree; their effect lies in durable_at.
    case Kind::kSyncDir:
      return;
  }
}

std::vector<CrashState> crash_states(const FileTree& start,
                                     const std::vector<FileUpdate>& updates) {
  const std::vector<std::size_t> durable = durable_at(updates);
  std::vector<CrashState> states;
  std::unordered_set<std::size_t> seen;
  // Runs one past the last index, so that a cut after the whole run is covered too.
  for (std::size_t point = 0; point <= updates.size(); ++point) {
    for (Loss& loss : losses_at(updates, durable, point)) {
      CrashState state{point,
                       {loss.dropped.begin(), loss.dropped.end()},
                       loss.torn,
                       loss.torn_kept_bytes,
                       start};
      for (std::size_t i = 0; i < point; ++i) {
        if (loss.dropped.contains(i)) {
          continue;
        }
        // An empty optional equals no index, so a loss without a torn update always takes the
        // other branch.
        if (loss.torn == i) {
          FileUpdate part = updates[i];
          // The offset is unchanged, so the kept part is the front of the write.
          part.bytes.resize(loss.torn_kept_bytes);
          apply(state.tree, part);
        } else {
          apply(state.tree, updates[i]);
        }
      }
      // The first loss to reach a tree is the one kept, so messages name the earliest crash point
      // that leaves it.
      if (seen.insert(std::hash<std::string>{}(state.tree.fingerprint())).second) {
        states.push_back(std::move(state));
      }
    }
  }
  return states;
}

std::string describe_losses(const CrashState& state, const std::vector<FileUpdate>& updates) {
  std::vector<std::string> parts;
  for (const std::size_t i : state.dropped) {
    // Counted from 1, so index 6 reads "update 7" and agrees with a crash point of 7, the count of
    // updates made by then.
    parts.push_back(fmt::format("update {} ({})", i + 1, updates[i].what));
  }
  if (state.torn.has_value()) {
    parts.push_back(fmt::format("update {} ({}) after its first {} bytes", *state.torn + 1,
                                updates[*state.torn].what, state.torn_kept_bytes));
  }
  return parts.empty() ? std::string("none") : fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace resilience
