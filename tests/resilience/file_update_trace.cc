/*
 * Runs a command under strace and turns the printed trace into an ordered list of the file updates
 * it made below given roots. The text is cut into lines, each line that shows a finished call is
 * parsed into its name, arguments and result, and one reader takes these calls in turn. The reader
 * keeps a table of descriptors and changes the caller's tree with each update it records, so a
 * later call is resolved against the state the earlier ones left. Lines must therefore be read in
 * trace order, starting from a tree that matches the directory before the run.
 */
#include "tests/resilience/file_update_trace.h"

#include <fmt/format.h>

#include <charconv>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "harness/check.h"
#include "testkit/files.h"
#include "tests/resilience/syscall_trace.h"

namespace resilience {
namespace {

namespace fs = std::filesystem;
using Kind = FileUpdate::Kind;

// Every call that can change what a file or directory holds, and those that move a descriptor's
// offset (a plain write lands where the offset stands).
constexpr std::string_view kTracedCalls =
    "trace=open,openat,creat,write,pwrite64,writev,pwritev,pwritev2,ftruncate,truncate,fsync,"
    "fdatasync,rename,renameat,renameat2,unlink,unlinkat,rmdir,mkdir,mkdirat,link,linkat,close,"
    "read,readv,lseek,dup,dup2,dup3";
// Written bytes must come whole into the trace; no single write of ours comes near this.
constexpr std::string_view kLongestString = "16777216";
// The value of AT_FDCWD on Linux. It is negative, so it cannot collide with a real descriptor
// number.
constexpr int kAtCwd = -100;

// One call as strace -y -xx prints it.
struct Call {
  std::string name;
  std::vector<std::string_view> args;
  long long result = -1;
  std::string result_path;  // the path -y shows after a returned descriptor
};

// Takes lower-case digits only, the form strace prints. Anything else gives -1, which decode_hex
// turns into a failed case.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

// "\x2f\x61" (or <\x2f\x61>) as bytes. -xx prints every byte so.
std::string decode_hex(std::string_view text) {
  // Each byte takes four characters, so this check also keeps the reads of text[at + 1] to text[at
  // + 3] below in range.
  HARNESS_CHECK_MSG(text.size() % 4 == 0, "unexpected byte form in the trace: {}", text);
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); at += 4) {
    HARNESS_CHECK_MSG(text[at] == '\\' && text[at + 1] == 'x',
                      "unexpected byte form in the trace: {}", text);
    const int high = hex_digit(text[at + 2]);
    const int low = hex_digit(text[at + 3]);
    HARNESS_CHECK_MSG(high >= 0 && low >= 0, "unexpected byte form in the trace: {}", text);
    // For "\x2f", high is 2 and low is 15, so the byte is 2 * 16 + 15 = 47, a slash.
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

// A quoted string argument's bytes; one strace cut short fails the case.
std::string string_argument(std::string_view arg) {
  // Under -xx a quote inside the string is printed as \x22, so the first two quote characters are
  // the delimiters. With no quote at all, open + 1 wraps round to 0, which is harmless because the
  // check below rejects the argument.
  const std::size_t open = arg.find('"');
  const std::size_t close = arg.find('"', open + 1);
  HARNESS_CHECK_MSG(open != std::string_view::npos && close != std::string_view::npos,
                    "expected a string in the trace, got {}", arg);
  HARNESS_CHECK_MSG(arg.substr(close + 1, 3) != "...",
                    "strace cut a written string short; the trace cannot be replayed");
  return decode_hex(arg.substr(open + 1, close - open - 1));
}

// "3<\x2f...>" or "AT_FDCWD<\x2f...>": the descriptor and the path -y shows for it.
std::pair<int, std::string> descriptor_argument(std::string_view arg) {
  const std::size_t open = arg.find('<');
  // Without a '<', open is npos and substr gives the whole argument, so a bare "3" still yields
  // its number, with an empty path.
  const std::string_view number = arg.substr(0, open);
  int fd = kAtCwd;
  if (number != "AT_FDCWD") {
    std::from_chars(number.data(), number.data() + number.size(), fd);
  }
  std::string path;
  if (open != std::string_view::npos && arg.back() == '>') {
    path = decode_hex(arg.substr(open + 1, arg.size() - open - 2));
  }
  return {fd, std::move(path)};
}

// Reads the leading decimal number and ignores what follows it. Text that does not start with a
// number gives 0.
long long number_argument(std::string_view arg) {
  long long value = 0;
  std::from_chars(arg.data(), arg.data() + arg.size(), value);
  return value;
}

// The arguments at depth 0, split at ", ".
std::vector<std::string_view> split_arguments(std::string_view text) {
  std::vector<std::string_view> args;
  int depth = 0;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (c == '(' || c == '[' || c == '{' || c == '<') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}' || c == '>') {
      --depth;
    } else if (c == ',' && depth == 0) {
      args.push_back(text.substr(start, at - start));
      start = at + 2;  // ", "
    }
  }
  // The last argument has no comma after it, so the loop leaves it over. An empty list, as in
  // "f()", adds nothing here.
  if (start < text.size()) {
    args.push_back(text.substr(start));
  }
  return args;
}

// Splits a line such as `close(3<\x2f\x61>) = 0` into name, arguments and result. The arguments of
// the returned Call are views into `line`, so the Call must not be kept longer than the trace
// text.
std::optional<Call> parse_call(std::string_view line) {
  const std::size_t open = line.find('(');
  const std::size_t equals = line.rfind(") = ");
  if (open == std::string_view::npos || equals == std::string_view::npos || equals < open) {
    return std::nullopt;  // a signal, an exit, an unfinished call
  }
  Call call;
  call.name = std::string(line.substr(0, open));
  call.args = split_arguments(line.substr(open + 1, equals - open - 1));
  std::string_view result = line.substr(equals + 4);
  // A failed call reads "-1 ENOENT (No such file or directory)", of which only "-1" is wanted. A
  // descriptor's path is in hex and holds no space, so "3<\x2f\x61>" survives this cut whole.
  const std::size_t space = result.find(' ');
  if (space != std::string_view::npos) {
    result = result.substr(0, space);
  }
  const auto [fd, path] = descriptor_argument(result);
  call.result = number_argument(result.substr(0, result.find('<')));
  call.result_path = path;
  return call;
}

// What the reader knows of one open descriptor. The inode, not the path, ties it to its contents,
// so writes still reach the right file after a rename; the path stays the one it was opened by and
// serves for display and for joining names below a held directory.
struct Descriptor {
  std::optional<std::uint64_t> inode;  // none for a directory or a file outside the roots
  std::string path;                    // relative to the root, as opened
  bool directory = false;
  bool append = false;
  std::uint64_t offset = 0;
};

// Replays calls against the tree. Each handler works out which path or inode a call touched, drops
// the call when that lies outside the roots, and otherwise passes a FileUpdate to record().
class Reader {
 public:
  Reader(const std::vector<std::string>& roots, FileTree& tree) : roots_(roots), tree_(tree) {}

  void read(const Call& call) {
    const std::string& name = call.name;
    if (call.result < 0) {
      return;  // a failed call changes nothing
    }
    if (name == "open" || name == "openat" || name == "creat") {
      opened(call);
    } else if (name == "write" || name == "writev" || name == "pwrite64" || name == "pwritev" ||
               name == "pwritev2") {
      written(call);
    } else if (name == "read" || name == "readv") {
      if (Descriptor* fd = descriptor(call.args[0]); fd != nullptr) {
        // The result of a read is the number of bytes it got, which is how far the kernel moved
        // the offset. A plain write that follows is placed from there.
        fd->offset += static_cast<std::uint64_t>(call.result);
      }
    } else if (name == "lseek") {
      if (Descriptor* fd = descriptor(call.args[0]); fd != nullptr) {
        // lseek returns the new offset from the start of the file whatever its whence argument
        // was, so the arguments need no decoding.
        fd->offset = static_cast<std::uint64_t>(call.result);
      }
    } else if (name == "ftruncate" || name == "truncate") {
      truncated(call);
    } else if (name == "fsync" || name == "fdatasync") {
      synced(call);
    } else if (name == "rename" || name == "renameat" || name == "renameat2" || name == "link" ||
               name == "linkat") {
      moved(call);
    } else if (name == "unlink" || name == "unlinkat" || name == "rmdir" || name == "mkdir" ||
               name == "mkdirat") {
      named(call);
    } else if (name == "close") {
      // The kernel hands out closed numbers again. A kept entry would tie the next file with this
      // number to the old inode and offset.
      fds_.erase(descriptor_argument(call.args[0]).first);
    } else if (name == "dup" || name == "dup2" || name == "dup3") {
      if (Descriptor* fd = descriptor(call.args[0]); fd != nullptr) {
        fds_[static_cast<int>(call.result)] = *fd;
      }
    }
  }

  // Moves the list out, so it is to be called once, after the last read().
  std::vector<FileUpdate> take() { return std::move(updates_); }

 private:
  // Gives the path below whichever root holds it, or none. With the root "/tmp/h", "/tmp/h/a"
  // gives "a", "/tmp/h" gives the empty string, and "/tmp/hx" gives none because the character
  // after the root is not a slash. Roots must come without a trailing slash. Dots are resolved in
  // the text alone, without looking at the disk.
  std::optional<std::string> relative(const std::string& absolute) const {
    const std::string path = fs::path(absolute).lexically_normal().string();
    for (const std::string& root : roots_) {
      if (path == root) {
        return std::string();
      }
      if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
          path[root.size()] == '/') {
        return path.substr(root.size() + 1);
      }
    }
    return std::nullopt;
  }

  // "/proc/self/fd/N/rest", which names `rest` in the directory open as N (how a program reaches
  // files through a directory it holds open): the path below the roots, when N is one of them.
  std::optional<std::string> through_held_directory(const std::string& path) const {
    constexpr std::string_view kPrefix = "/proc/self/fd/";
    if (path.compare(0, kPrefix.size(), kPrefix) != 0) {
      return std::nullopt;
    }
    int number = -1;
    const char* digits = path.data() + kPrefix.size();
    const auto [end, error] = std::from_chars(digits, path.data() + path.size(), number);
    // A number that does not parse is treated like an unknown descriptor. Only descriptors below
    // the roots are in the table, so a directory held open elsewhere also ends in none.
    const auto found = error == std::errc() ? fds_.find(number) : fds_.end();
    if (found == fds_.end() || !found->second.directory) {
      return std::nullopt;
    }
    const std::string_view rest(end, static_cast<std::size_t>(path.data() + path.size() - end));
    // Rejects a name such as "/proc/self/fd/3x", where parsing stops at the "x" and the 3 is not a
    // whole path component.
    if (!rest.empty() && rest.front() != '/') {
      return std::nullopt;
    }
    // With descriptor 5 open on "a", "/proc/self/fd/5/b" becomes "a" + "/b" = "a/b". With 5 open
    // on the root it becomes "/b", and the slash is dropped below.
    std::string joined = found->second.path + std::string(rest);
    if (!joined.empty() && joined.front() == '/') {
      joined.erase(0, 1);  // the root's own descriptor has the empty path
    }
    return joined.empty() ? joined : fs::path(joined).lexically_normal().string();
  }

  // A path argument, against the directory descriptor before it (when given).
  std::optional<std::string> path_argument(std::string_view path_arg,
                                           std::optional<std::string_view> dir_arg) const {
    std::string path = string_argument(path_arg);
    // Tried first, because a /proc path is absolute and relative() would take it for a file
    // outside the roots.
    if (std::optional<std::string> held = through_held_directory(path); held.has_value()) {
      return held;
    }
    if (!path.empty() && path.front() != '/' && dir_arg.has_value()) {
      path = descriptor_argument(*dir_arg).second + "/" + path;
    }
    return relative(path);
  }

  // The descriptor an argument names: as opened, else as -y shows it now.
  Descriptor* descriptor(std::string_view arg) {
    const auto [number, path] = descriptor_argument(arg);
    if (const auto found = fds_.find(number); found != fds_.end()) {
      return &found->second;
    }
    const std::optional<std::string> rel = relative(path);
    if (!rel.has_value()) {
      return nullptr;
    }
    Descriptor& fd = fds_[number];
    fd.path = *rel;
    fd.directory = tree_.is_directory(*rel);
    fd.inode = tree_.file_at(*rel);
    return &fd;
  }

  // The tree is updated before the next call is read, since later lookups of inodes, directories
  // and file sizes depend on it. The update is applied first and moved into the list second; the
  // other way round, apply() would see a moved-from value.
  void record(FileUpdate update) {
    apply(tree_, update);
    updates_.push_back(std::move(update));
  }

  // The root itself has the empty relative path, which would leave a gap in the message.
  static std::string shown(const std::string& path) { return path.empty() ? "." : path; }

  void opened(const Call& call) {
    const int number = static_cast<int>(call.result);
    // Done before the early returns below, so a number reused for a file outside the roots does
    // not keep its former entry.
    fds_.erase(number);
    const bool at = call.name == "openat";
    std::optional<std::string> rel = relative(call.result_path);
    // A printed result path settles the matter: if it lies outside the roots, the call is ignored.
    // The arguments are consulted only when strace showed no path for the new descriptor.
    if (!rel.has_value() && !call.result_path.empty()) {
      return;
    }
    if (!rel.has_value()) {
      rel = path_argument(call.args[at ? 1 : 0], at ? std::optional(call.args[0]) : std::nullopt);
      if (!rel.has_value()) {
        return;
      }
    }
    // creat has no flags argument, so the flags it implies are supplied here. openat has a
    // directory descriptor in front, which shifts path and flags by one place.
    const std::string_view flags = call.name == "creat" ? "O_CREAT|O_TRUNC" : call.args[at ? 2 : 1];
    Descriptor fd{std::nullopt, *rel, tree_.is_directory(*rel),
                  flags.find("O_APPEND") != std::string_view::npos, 0};
    if (!fd.directory) {
      fd.inode = tree_.file_at(*rel);
      // The open succeeded, so with O_CREAT a file the tree does not know must have been made by
      // this call. The new inode number goes to both the descriptor and the update, so later
      // writes find the contents created here.
      if (!fd.inode.has_value() && flags.find("O_CREAT") != std::string_view::npos) {
        fd.inode = tree_.next_inode++;
        record(FileUpdate{Kind::kCreate, *rel, {}, *fd.inode, 0, {}, "create " + *rel});
      } else if (fd.inode.has_value() && flags.find("O_TRUNC") != std::string_view::npos &&
                 flags.find("O_RDONLY") == std::string_view::npos) {
        record(
            FileUpdate{Kind::kTruncate, *rel, {}, *fd.inode, 0, {}, "truncate " + *rel + " to 0"});
      }
    }
    fds_[number] = std::move(fd);
  }

  void written(const Call& call) {
    Descriptor* fd = descriptor(call.args[0]);
    // A descriptor without an inode is a directory or a file not tracked in the tree, and a write
    // of 0 bytes changes nothing.
    if (fd == nullptr || !fd->inode.has_value() || call.result == 0) {
      return;
    }
    std::string bytes;
    if (call.name == "write" || call.name == "pwrite64") {
      bytes = string_argument(call.args[1]);
    } else {
      std::string_view vector = call.args[1];
      // Joins the buffers in order: `[{iov_base="\x61", iov_len=1}, {iov_base="\x62\x63",
      // iov_len=2}]` gives "abc".
      for (std::size_t at = vector.find("iov_base="); at != std::string_view::npos;
           at = vector.find("iov_base=", at + 1)) {
        bytes += string_argument(vector.substr(at, vector.find(", iov_len=", at) - at));
      }
    }
    // strace prints the whole buffer even when the kernel took only part of it. If 5 bytes were
    // offered and the result is 3, the first 3 are kept.
    bytes.resize(std::min(bytes.size(), static_cast<std::size_t>(call.result)));
    const bool positioned = call.name.front() == 'p';
    std::uint64_t offset = fd->offset;
    if (positioned) {
      offset = static_cast<std::uint64_t>(number_argument(call.args[3]));
    } else if (fd->append) {
      // Append writes go to the current end of the file, whichever descriptor made it grow. With
      // 10 bytes there, a write of 5 lands at 10 and leaves the offset at 15.
      offset = tree_.contents[*fd->inode].size();
    }
    if (!positioned) {
      fd->offset = offset + bytes.size();
    }
    // Built before the update, because `bytes` is moved away there.
    std::string what = fmt::format("write {} bytes at {} to {}", bytes.size(), offset, fd->path);
    record(FileUpdate{
        Kind::kWrite, fd->path, {}, *fd->inode, offset, std::move(bytes), std::move(what)});
  }

  void truncated(const Call& call) {
    std::optional<std::uint64_t> inode;
    std::string path;
    if (call.name == "ftruncate") {
      if (Descriptor* fd = descriptor(call.args[0]); fd != nullptr) {
        // The inode comes from the descriptor rather than from a path lookup, so it still names
        // the same file if its name has since changed.
        inode = fd->inode;
        path = fd->path;
      }
    } else if (const std::optional<std::string> rel = path_argument(call.args[0], std::nullopt)) {
      inode = tree_.file_at(*rel);
      path = *rel;
    }
    if (!inode.has_value()) {
      return;
    }
    const auto size = static_cast<std::uint64_t>(number_argument(call.args[1]));
    record(FileUpdate{
        Kind::kTruncate, path, {}, *inode, size, {}, fmt::format("truncate {} to {}", path, size)});
  }

  void synced(const Call& call) {
    Descriptor* fd = descriptor(call.args[0]);
    if (fd == nullptr) {
      return;
    }
    // A directory sync and a file sync are separate kinds of update: the first names its directory
    // by path and carries inode 0, the second carries the file's inode.
    if (fd->directory) {
      record(FileUpdate{Kind::kSyncDir,
                        fd->path,
                        {},
                        0,
                        0,
                        {},
                        fmt::format("{} directory {}", call.name, shown(fd->path))});
    } else if (fd->inode.has_value()) {
      record(FileUpdate{Kind::kSyncFile,
                        fd->path,
                        {},
                        *fd->inode,
                        0,
                        {},
                        fmt::format("{} {}", call.name, fd->path)});
    }
  }

  void moved(const Call& call) {
    // renameat and linkat end in 't', rename and link do not, and renameat2 is named outright. The
    // "at" forms take (old directory, old path, new directory, new path), hence arguments 1 and 3
    // with 0 and 2 as their directories.
    const bool at = call.name.back() == 't' || call.name == "renameat2";
    const std::optional<std::string> from =
        at ? path_argument(call.args[1], call.args[0]) : path_argument(call.args[0], std::nullopt);
    const std::optional<std::string> to =
        at ? path_argument(call.args[3], call.args[2]) : path_argument(call.args[1], std::nullopt);
    const bool link = call.name.find("link") != std::string::npos;
    if (from.has_value() && to.has_value()) {
      record(FileUpdate{link ? Kind::kLink : Kind::kRename,
                        *from,
                        *to,
                        0,
                        0,
                        {},
                        fmt::format("{} {} -> {}", link ? "link" : "rename", *from, *to)});
    } else if (from.has_value() && !link) {
      record(FileUpdate{Kind::kUnlink, *from, {}, 0, 0, {}, "rename away " + *from});
    }
  }

  void named(const Call& call) {
    // Only unlinkat and mkdirat end in 't' among the calls sent here. Removing a directory is
    // recorded as kUnlink too.
    const bool at = call.name.back() == 't';
    const std::optional<std::string> rel =
        at ? path_argument(call.args[1], call.args[0]) : path_argument(call.args[0], std::nullopt);
    if (!rel.has_value()) {
      return;
    }
    if (call.name.starts_with("mkdir")) {
      record(FileUpdate{Kind::kMkdir, *rel, {}, 0, 0, {}, "mkdir " + *rel});
    } else {
      record(FileUpdate{Kind::kUnlink, *rel, {}, 0, 0, {}, "unlink " + *rel});
    }
  }

  // Both references belong to the caller and must outlive the reader; the tree is changed in
  // place.
  const std::vector<std::string>& roots_;
  FileTree& tree_;
  // Keyed by descriptor number, with entries only for what lies below the roots.
  std::map<int, Descriptor> fds_;
  std::vector<FileUpdate> updates_;
};

}  // namespace

std::vector<FileUpdate> file_updates_from_trace(std::string_view trace,
                                                const std::vector<std::string>& roots,
                                                FileTree& tree) {
  Reader reader(roots, tree);
  std::size_t at = 0;
  while (at < trace.size()) {
    std::size_t end = trace.find('\n', at);
    // The last line may lack its newline; it then runs to the end of the text, and at = end + 1
    // ends the loop.
    if (end == std::string_view::npos) {
      end = trace.size();
    }
    if (const std::optional<Call> call = parse_call(trace.substr(at, end - at))) {
      reader.read(*call);
    }
    at = end + 1;
  }
  return reader.take();
}

std::vector<FileUpdate> trace_file_updates(const support::Command& command, const fs::path& root,
                                           FileTree& tree, const fs::path& trace_file) {
  const support::Command traced = under_strace(
      command, {"-y", "-xx", "-s", std::string(kLongestString), "-e", std::string(kTracedCalls),
                "-e", "signal=none", "-o", trace_file.string()});
  testkit::Result<testkit::Output> output = traced.run();
  HARNESS_CHECK_MSG(output.ok(), "strace cannot be started (install it: scripts/bootstrap --all)");
  // A trace file that cannot be read becomes an empty string, so it fails the same check as an
  // empty trace.
  const std::string text = testkit::read_file(trace_file).value_or(std::string());
  HARNESS_CHECK_MSG(!text.empty(),
                    "strace wrote no trace (is tracing forbidden here?); it said: {}",
                    output.value().stderr_bytes);
  // -y prints the path as the kernel resolved it, while string arguments hold the path as the
  // program wrote it. If the root is reached through a symbolic link the two differ, and both must
  // match. When resolving fails, only the name as given is used.
  std::vector<std::string> roots = {root.lexically_normal().string()};
  std::error_code error;
  if (const fs::path resolved = fs::canonical(root, error); !error && resolved != root) {
    roots.push_back(resolved.string());
  }
  return file_updates_from_trace(text, roots, tree);
}

}  // namespace resilience
