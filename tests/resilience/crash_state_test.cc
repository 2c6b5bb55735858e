// tovin_resilience_test: the crash states the power-cut sweep lays, and the file updates it reads
// from a trace as strace -y -xx writes it.
#include "tests/resilience/crash_state.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.h"
#include "tests/resilience/file_update_trace.h"

namespace resilience {
namespace crash_state_test {
namespace {

using Kind = FileUpdate::Kind;

FileUpdate update(Kind kind, std::string path, std::uint64_t inode = 0, std::string bytes = {},
                  std::uint64_t offset = 0, std::string to = {}) {
  std::string what = fmt::format("{} {}", static_cast<int>(kind), path);
  return FileUpdate{kind,   std::move(path),  std::move(to),  inode,
                    offset, std::move(bytes), std::move(what)};
}

// A home with a spool and a sentinel: the perch directory "p" holds the database, "s" the version.
FileTree home() {
  FileTree tree;
  tree.entries["p"] = FileTree::Entry{true, 0};
  tree.entries["p/db"] = FileTree::Entry{false, 1};
  tree.entries["s"] = FileTree::Entry{false, 2};
  tree.contents = {{1, "old row"}, {2, "v1"}};
  tree.next_inode = 3;
  return tree;
}

// A rollback-journal commit (journal made and synced, database written and synced, journal
// unlinked), then the sentinel replaced atomically; `sync_commit` syncs the perch directory after
// the unlink.
std::vector<FileUpdate> commit_then_sentinel(bool sync_commit) {
  std::vector<FileUpdate> updates = {
      update(Kind::kCreate, "p/db-journal", 10),
      update(Kind::kWrite, "p/db-journal", 10, "old row"),
      update(Kind::kSyncFile, "p/db-journal", 10),
      update(Kind::kSyncDir, "p"),
      update(Kind::kWrite, "p/db", 1, "new row"),
      update(Kind::kSyncFile, "p/db", 1),
      update(Kind::kUnlink, "p/db-journal"),
  };
  if (sync_commit) {
    updates.push_back(update(Kind::kSyncDir, "p"));
  }
  for (FileUpdate sentinel :
       {update(Kind::kCreate, "s.tmp", 11), update(Kind::kWrite, "s.tmp", 11, "v2"),
        update(Kind::kSyncFile, "s.tmp", 11), update(Kind::kRename, "s.tmp", 0, {}, 0, "s"),
        update(Kind::kSyncDir, "")}) {
    updates.push_back(std::move(sentinel));
  }
  return updates;
}

bool holds(const FileTree& tree, const std::string& path, std::string_view bytes) {
  const std::optional<std::uint64_t> inode = tree.file_at(path);
  return inode.has_value() && tree.contents.at(*inode) == bytes;
}

HARNESS_CASE_SCOPE(crash_state::tests);

// The state that lost a notice: the sentinel's rename durable, the journal's unlink not, so the
// journal comes back and rolls the commit back. A sync of the perch directory after the unlink
// rules it out.
HARNESS_CASE(an_unsynced_unlink_comes_back_beside_a_synced_rename) {
  for (const bool sync_commit : {false, true}) {
    const std::vector<FileUpdate> updates = commit_then_sentinel(sync_commit);
    const std::vector<CrashState> states = crash_states(home(), updates);
    const auto lost_commit = std::find_if(states.begin(), states.end(), [](const CrashState& s) {
      return holds(s.tree, "s", "v2") && s.tree.entries.contains("p/db-journal");
    });
    HARNESS_CHECK_EQ(lost_commit != states.end(), !sync_commit,
                     "a state with the new sentinel and the journal back, commit synced: {}",
                     sync_commit);
    if (lost_commit != states.end()) {
      HARNESS_CHECK_EQ(describe_losses(*lost_commit, updates),
                       std::string("update 7 (6 p/db-journal)"), "what was lost");
    }
    // What a barrier covered is never lost: once the database's fsync is made, it holds the row.
    for (const CrashState& state : states) {
      if (state.point >= 6) {
        HARNESS_CHECK_MSG(holds(state.tree, "p/db", "new row"), "synced data lost at point {}",
                          state.point);
      }
      // Names in one directory persist in order: the new sentinel never comes without its file.
      HARNESS_CHECK_MSG(!holds(state.tree, "s", ""), "a renamed file without its synced data");
    }
  }
}

// Each state is laid once, whatever losses lead to it; the first is the untouched start.
HARNESS_CASE(states_are_distinct_and_start_from_the_untouched_tree) {
  const std::vector<CrashState> states = crash_states(home(), commit_then_sentinel(false));
  HARNESS_CHECK(!states.empty());
  HARNESS_CHECK_EQ(states.front().tree.fingerprint(), home().fingerprint(), "the first state");
  std::vector<std::string> prints;
  prints.reserve(states.size());
  for (const CrashState& state : states) {
    prints.push_back(state.tree.fingerprint());
  }
  std::sort(prints.begin(), prints.end());
  HARNESS_CHECK_MSG(std::adjacent_find(prints.begin(), prints.end()) == prints.end(),
                    "two states of {} hold the same tree", states.size());
}

// An unsynced write may persist up to any 4 KiB block boundary, or not at all.
HARNESS_CASE(an_unsynced_write_tears_at_block_boundaries) {
  const std::string bytes(10000, 'x');
  const std::vector<FileUpdate> updates = {update(Kind::kWrite, "s", 2, bytes, 100)};
  std::vector<std::size_t> sizes;
  for (const CrashState& state : crash_states(home(), updates)) {
    sizes.push_back(state.tree.contents.at(2).size());
  }
  std::sort(sizes.begin(), sizes.end());
  HARNESS_CHECK_EQ(fmt::format("{}", fmt::join(sizes, " ")), std::string("2 4096 8192 10100"),
                   "sentinel sizes");
}

std::string hex(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
  }
  return out;
}

// A trace as strace -y -xx writes it: writes placed by their descriptor's offset (after a read
// and a seek) or by the offset named, vectors joined, renames and directory syncs as names.
HARNESS_CASE(reads_the_updates_under_the_sandbox_from_a_trace) {
  const std::string root = "/tmp/sb";
  const auto fd = [&root](int number, std::string_view rel) {
    return fmt::format("{}<{}>", number, hex(root + "/" + std::string(rel)));
  };
  const std::string cwd = "AT_FDCWD<" + hex("/tmp") + ">";
  const std::vector<std::string> lines = {
      fmt::format(R"(openat({}, "{}", O_RDWR|O_CREAT|O_EXCL|O_CLOEXEC, 0600) = {})", cwd,
                  hex(root + "/s.tmp"), fd(3, "s.tmp")),
      fmt::format(R"(write({}, "{}", 2) = 2)", fd(3, "s.tmp"), hex("v2")),
      fmt::format(
          R"(writev({}, [{{iov_base="{}", iov_len=1}}, {{iov_base="{}", iov_len=2}}], 2) = 3)",
          fd(3, "s.tmp"), hex("a"), hex("bc")),
      fmt::format(R"(fsync({}) = 0)", fd(3, "s.tmp")),
      fmt::format(R"(close({}) = 0)", fd(3, "s.tmp")),
      fmt::format(R"(rename("{}", "{}") = 0)", hex(root + "/s.tmp"), hex(root + "/s")),
      fmt::format(R"(openat({}, "{}", O_RDONLY|O_DIRECTORY) = 4<{}>)", cwd, hex(root), hex(root)),
      fmt::format(R"(fsync(4<{}>) = 0)", hex(root)),
      fmt::format(R"(openat({}, "{}", O_RDWR) = {})", cwd, hex(root + "/p/db"), fd(5, "p/db")),
      fmt::format(R"(read({}, "{}", 4) = 3)", fd(5, "p/db"), hex("old")),
      fmt::format(R"(write({}, "{}", 1) = 1)", fd(5, "p/db"), hex("!")),
      fmt::format(R"(lseek({}, 0, SEEK_SET) = 0)", fd(5, "p/db")),
      fmt::format(R"(write({}, "{}", 1) = 1)", fd(5, "p/db"), hex("O")),
      fmt::format(R"(pwrite64({}, "{}", 3, 8) = 3)", fd(5, "p/db"), hex("end")),
      fmt::format(R"(unlink("{}") = -1 ENOENT (No such file or directory))", hex(root + "/p/gone")),
      fmt::format(R"(openat({}, "{}", O_WRONLY|O_CREAT, 0644) = 6<{}>)", cwd, hex("/tmp/other"),
                  hex("/tmp/other")),
      fmt::format(R"(write(6<{}>, "{}", 1) = 1)", hex("/tmp/other"), hex("x")),
      // Names reached through a held directory, as a program that holds the sandbox open
      // passes them to a library that opens by name.
      fmt::format(R"(rename("{}", "{}") = 0)", hex("/proc/self/fd/4/s"), hex("/proc/self/fd/4/t")),
  };
  std::string trace;
  for (const std::string& line : lines) {
    trace += line + "\n";
  }
  FileTree tree = home();
  const std::vector<FileUpdate> updates = file_updates_from_trace(trace, {root}, tree);
  std::vector<std::string> whats;
  whats.reserve(updates.size());
  for (const FileUpdate& u : updates) {
    whats.push_back(u.what);
  }
  const std::vector<std::string> expected = {
      "create s.tmp",
      "write 2 bytes at 0 to s.tmp",
      "write 3 bytes at 2 to s.tmp",
      "fsync s.tmp",
      "rename s.tmp -> s",
      "fsync directory .",
      "write 1 bytes at 3 to p/db",
      "write 1 bytes at 0 to p/db",
      "write 3 bytes at 8 to p/db",
      "rename s -> t",
  };
  HARNESS_CHECK_EQ(fmt::format("{}", fmt::join(whats, "\n")),
                   fmt::format("{}", fmt::join(expected, "\n")), "updates read");
  HARNESS_CHECK(holds(tree, "p/db", std::string("Old!row\0end", 11)));
  HARNESS_CHECK(!tree.entries.contains("s.tmp"));
  HARNESS_CHECK(holds(tree, "t", "v2abc"));
  HARNESS_CHECK(!tree.entries.contains("s"));
}

constexpr harness::TestCase kCases[] = {
    an_unsynced_unlink_comes_back_beside_a_synced_rename_case,
    states_are_distinct_and_start_from_the_untouched_tree_case,
    an_unsynced_write_tears_at_block_boundaries_case,
    reads_the_updates_under_the_sandbox_from_a_trace_case,
};

}  // namespace
}  // namespace crash_state_test

std::span<const harness::TestCase> crash_state_tests() {
  return crash_state_test::kCases;
}

}  // namespace resilience
