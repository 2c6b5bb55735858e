/*
 * Replaces a whole file by writing the new content to a temporary file in the same directory and
 * then renaming it over the target, so the target's name leads to either the old content or the
 * new. The overloads taking a path open its directory and hand over to those taking an open
 * directory. A replacement runs in a fixed order: optional sweep of stale temporaries, write,
 * rename with retries, commit, directory sync. The code that makes temporary names and the code
 * that recognises them share one suffix length and alphabet, which is how the sweep finds what a
 * killed writer left.
 */
#include "tovin/atomic_file.h"

#include <fmt/core.h>

#include <array>
#include <string>
#include <thread>

#include "tovin/fault_point.h"

namespace tovin {
namespace {

// Removes the temporary file unless it has been renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(const env::Directory& dir, std::string name) : dir_(dir), name_(std::move(name)) {}
  // Not copyable: two guards for one name would both try to remove it.
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    // After the rename the name is free for another writer to draw, so a committed guard must not
    // remove it.
    if (!committed_) {
      (void)env::remove(dir_, name_);
    }
  }
  const std::string& name() const { return name_; }
  void commit() { committed_ = true; }

 private:
  // Held by reference, so the directory must outlive the guard.
  const env::Directory& dir_;
  std::string name_;
  bool committed_ = false;
};

std::filesystem::path directory_of(const std::filesystem::path& path) {
  // A bare "state.json" has an empty parent path, which cannot be opened as a directory, so it
  // becomes "."; "/home/x/state.json" gives "/home/x".
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Length and alphabet are also what is_temporary_name_for tests. After a change to either,
// temporaries left under the old pattern may no longer be recognised and would stay behind.
constexpr std::size_t kSuffixLength = 6;
constexpr std::string_view kSuffixAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool is_suffix_character(char c) {
  return kSuffixAlphabet.find(c) != std::string_view::npos;
}

// ".<name>." and six characters drawn at random; the clock stands in for a system without
// randomness (the create is exclusive, so a clash only costs another draw).
std::string temporary_name(std::string_view name, unsigned attempt) {
  std::array<unsigned char, kSuffixLength> bytes{};
  if (!env::random_bytes(bytes.data(), bytes.size())) {
    // Adding the attempt number gives two draws within one clock tick different seeds.
    auto seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) +
        attempt;
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(seed);
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      // The low bits of such a generator repeat with a short period, so the top byte of the next
      // state is mixed in.
      b ^= static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string temporary = ".";  // appended piecewise: g++ 12 -O2 misreports "." + string
  temporary += name;
  temporary += '.';
  for (const unsigned char b : bytes) {
    // The remainder picks one of 62 characters: byte 200 gives 200 - 186 = 14, the letter 'O'. As
    // 256 is not a multiple of 62, 'A' to 'H' come up slightly more often, which only shifts the
    // odds of a clash.
    temporary += kSuffixAlphabet[b % kSuffixAlphabet.size()];
  }
  return temporary;
}

// Writes `content` into a fresh temporary file beside `name`; its name, or why there is none.
StatusOr<std::string> write_temporary(const env::Directory& dir, std::string_view name,
                                      std::string_view content) {
  constexpr unsigned kAttempts = 16;
  for (unsigned attempt = 0;; ++attempt) {
    std::string temporary = temporary_name(name, attempt);
    Status written = env::write_new_file(dir, temporary, content, name);
    if (written) {
      return temporary;
    }
    // Only kInUse earns another draw, up to 16 in all; any other failure would not be cured by a
    // new name and ends the loop at once.
    if (written.code() != StatusCode::kInUse || attempt + 1 == kAttempts) {
      // A file half written is of no use to anyone.
      (void)env::remove(dir, temporary);
      return Status::error(fmt::format("cannot write a temporary file in {}: {}",
                                       env::utf8_of(dir.path()), written.message()));
    }
  }
}

// Replaces `name` with `temporary`, trying again while another process holds `name` open and
// `retry_for` lasts. The pause starts short: holders of the sentinel keep it for milliseconds.
Status replace_retrying(const env::Directory& dir, const std::string& temporary,
                        std::string_view name, std::chrono::milliseconds retry_for) {
  // The steady clock keeps the wait independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + retry_for;
  auto pause = std::chrono::microseconds(500);
  while (true) {
    Status replaced = env::replace(dir, temporary, name);
    // The deadline is checked after the try, so a `retry_for` of zero still makes one attempt. The
    // last pause may run past the deadline by up to 20 ms, and one more try follows it.
    if (replaced || replaced.code() != StatusCode::kInUse ||
        std::chrono::steady_clock::now() >= deadline) {
      return replaced;
    }
    std::this_thread::sleep_for(pause);
    // The pauses run 0.5, 1, 2, 4, 8, 16 and then 20 ms each.
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace

bool is_temporary_name_for(const std::filesystem::path& path, std::string_view entry_name) {
  const std::string target = env::utf8_of(path.filename());
  // "." + target + "." + six characters
  if (entry_name.size() != target.size() + 2 + kSuffixLength || entry_name.front() != '.' ||
      entry_name.substr(1, target.size()) != target || entry_name[1 + target.size()] != '.') {
    return false;
  }
  for (const char c : entry_name.substr(entry_name.size() - kSuffixLength)) {
    if (!is_suffix_character(c)) {
      return false;
    }
  }
  return true;
}

int remove_stale_temporaries(const env::Directory& dir, std::string_view name,
                             std::chrono::system_clock::time_point stale_before,
                             const DiagnosticSink& report) {
  const StatusOr<std::vector<std::string>> entries = env::list(dir);
  if (!entries) {
    return 0;
  }
  const std::filesystem::path target = env::path_from_utf8(name);
  int removed = 0;
  for (const std::string& entry : *entries) {
    if (!is_temporary_name_for(target, entry)) {
      continue;
    }
    const StatusOr<env::EntryInfo> info = env::entry_info(dir, entry);
    // An entry may vanish between the listing and this look, so a missing one is passed over in
    // silence. One modified exactly at `stale_before` is kept.
    if (!info || info->kind == env::EntryKind::kMissing || info->modified >= stale_before) {
      continue;
    }
    const std::string shown = env::utf8_of(dir.path() / env::path_from_utf8(entry));
    if (info->kind != env::EntryKind::kRegular) {
      // Never one of ours: left alone, but worth saying, since it is not what its name claims.
      if (report) {
        report(fmt::format("{} is not a regular file; left in place", shown));
      }
      continue;
    }
    if (const Status gone = env::remove(dir, entry); gone) {
      ++removed;
    } else if (report && gone.code() != StatusCode::kMissing) {
      report(fmt::format("cannot remove the stale temporary file {}: {}", shown, gone.message()));
    }
  }
  return removed;
}

int remove_stale_temporaries(const std::filesystem::path& path,
                             std::chrono::system_clock::time_point stale_before,
                             const DiagnosticSink& report) {
  const StatusOr<env::Directory> dir =
      env::Directory::open(directory_of(path), env::Links::kFollow);
  if (!dir) {
    return 0;
  }
  return remove_stale_temporaries(*dir, env::utf8_of(path.filename()), stale_before, report);
}

Status replace_file_atomically(const env::Directory& dir, std::string_view name,
                               std::string_view content, const ReplaceOptions& options) {
  if (options.stale_before) {
    // Best effort: the count is dropped and no sink is passed, so a sweep that fails does not stop
    // the write.
    remove_stale_temporaries(dir, name, *options.stale_before);
  }
  StatusOr<std::string> written = write_temporary(dir, name, content);
  if (!written) {
    return written.error();
  }
  // From here each early return removes the temporary through the guard; write_temporary cleans up
  // after its own failures.
  TemporaryFile temporary(dir, std::move(*written));
  fault_point("temporary-written");
  const std::string shown = env::utf8_of(dir.path() / env::path_from_utf8(name));
  if (Status replaced = replace_retrying(dir, temporary.name(), name, options.retry_for);
      !replaced) {
    // The code is passed on, so a caller can still tell a target that stayed in use from other
    // failures.
    return Status::error(replaced.code(),
                         fmt::format("cannot rename into {}: {}", shown, replaced.message()));
  }
  // Must come after the successful rename: committing earlier would leave the temporary behind
  // when the rename fails.
  temporary.commit();
  // Make the rename itself durable; a failure here leaves a complete file, so it is not an error.
  env::sync(dir);
  return Status::ok();
}

Status replace_file_atomically(const std::filesystem::path& path, std::string_view content,
                               std::optional<std::chrono::system_clock::time_point> stale_before,
                               std::chrono::milliseconds retry_for) {
  const std::filesystem::path dir_path = directory_of(path);
  StatusOr<env::Directory> dir = env::Directory::open(dir_path, env::Links::kFollow);
  if (!dir) {
    return Status::error(fmt::format("cannot create a temporary file in {}: {}",
                                     env::utf8_of(dir_path), dir.error().message()));
  }
  return replace_file_atomically(*dir, env::utf8_of(path.filename()), content,
                                 ReplaceOptions{stale_before, retry_for});
}

}  // namespace tovin
