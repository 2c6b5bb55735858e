/*
 * Turns an intent into a small JSON object and back, and keeps it as a single file in the home
 * directory. `write` puts the output of `render` in place through an atomic replace, while `read`
 * passes a size-bounded read through `parse` and sorts the outcome into none, pending or broken.
 * `render` and `parse` must agree on the member names and on whether `perch` or `perch_hex`
 * carries the name, or a written intent would read back as broken. `may_be_pending` looks only at
 * the directory entry, and `discard` takes it away.
 */
#include "tovin/notice_intent.h"

#include <fmt/core.h>

#include <array>
#include <chrono>
#include <functional>
#include <thread>

#include "tovin/atomic_file.h"
#include "tovin/env.h"
#include "tovin/file_read.h"
#include "tovin/json_nesting.h"
#include "tovin/json_object.h"
#include "tovin/json_writer.h"
#include "tovin/perch.h"
#include "utf8/utf8.h"

namespace tovin::notice_intent {
namespace {

// An intent is a hundred bytes or so, but its two versions may be as long as tovin keeps any.
constexpr std::size_t kMaxIntentBytes = 2 * semver::kLongestKept + std::size_t{4} * 1024;

// Upper-case digits are refused, which fits `new_id`: it prints 16 bytes as two lower-case digits
// each.
bool is_id(std::string_view text) {
  if (text.size() != 32) {
    return false;
  }
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

// A digit's position is its value: `to_hex` indexes by value and `from_hex` searches for the digit
// to get the value back.
constexpr std::string_view kHexDigits = "0123456789abcdef";

std::string to_hex(std::string_view bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // `char` may be signed, so a byte such as 0xE9 could shift as a negative number and index
    // outside the table. As an unsigned 233 it gives 'e' (14), then '9' (9).
    const auto byte = static_cast<unsigned char>(c);
    hex += kHexDigits[byte >> 4];
    hex += kHexDigits[byte & 0xF];
  }
  return hex;
}

// Lower-case digits only, so that each name has one spelling.
std::optional<std::string> from_hex(std::string_view hex) {
  // With an odd length the last step of the loop would read `hex[i + 1]` past the end. An empty
  // text passes and decodes to an empty name, which `parse` refuses through `is_valid_name`.
  if (hex.size() % 2 != 0) {
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const std::size_t high = kHexDigits.find(hex[i]);
    const std::size_t low = kHexDigits.find(hex[i + 1]);
    if (high == std::string_view::npos || low == std::string_view::npos) {
      return std::nullopt;
    }
    bytes += static_cast<char>((high << 4) | low);
  }
  return bytes;
}

}  // namespace

std::optional<Intent> parse(std::string_view content) {
  if (!utf8::is_valid(content) || json_nests_deeper_than(content)) {
    return std::nullopt;
  }
  // The order of these names fixes the indexes given to `text_member` below; a name put in the
  // middle shifts those after it.
  const json_object::Reading json =
      json_object::read_members(content, {"id", "from", "to", "perch", "perch_hex"});
  if (json.shape != json_object::Shape::kObject) {
    return std::nullopt;
  }
  auto text_member = [&json](std::size_t index) -> std::optional<std::string> {
    const std::optional<json_object::Value>& member = json.members[index];
    if (!member || member->kind != json_object::Value::Kind::kString) {
      return std::nullopt;
    }
    return member->text;
  };
  const std::optional<std::string> id = text_member(0);
  const std::optional<std::string> from = text_member(1);
  const std::optional<std::string> to = text_member(2);
  // A perch name is a directory name, any bytes but '/' and NUL; one that is not UTF-8 cannot be a
  // JSON string, so it is written as hex digits instead. Exactly one of the two is present.
  const std::optional<std::string> text_perch = text_member(3);
  const std::optional<std::string> hex_perch = text_member(4);
  std::optional<std::string> perch = text_perch;
  // Both members present, or hex that does not decode, leaves `perch` empty, and the check below
  // then refuses the intent.
  if (hex_perch) {
    perch = text_perch ? std::nullopt : from_hex(*hex_perch);
  }
  // The name is judged after decoding, so a `perch_hex` of "2f" is refused as '/' just as the
  // plain character would be.
  if (!id || !is_id(*id) || !from || !to || !perch || !perch::is_valid_name(*perch)) {
    return std::nullopt;
  }
  std::optional<semver::Version> from_version = semver::parse(*from);
  std::optional<semver::Version> to_version = semver::parse(*to);
  if (!from_version || !to_version) {
    return std::nullopt;
  }
  return Intent{*id, std::move(*from_version), std::move(*to_version), *perch};
}

std::string render(const Intent& intent) {
  JsonObjectWriter json;
  json.string("id", intent.id).string("from", intent.from.text).string("to", intent.to.text);
  // A name made of 'a' and the byte 0xFF is not UTF-8 and goes out as `perch_hex` "61ff".
  if (utf8::is_valid(intent.perch)) {
    json.string("perch", intent.perch);
  } else {
    json.string("perch_hex", to_hex(intent.perch));
  }
  return json.text();
}

std::filesystem::path path_in(const std::filesystem::path& home) {
  return home / kFileName;
}

std::string new_id() {
  std::array<unsigned char, 16> bytes{};
  if (!env::random_bytes(bytes.data(), bytes.size())) {
    // No system randomness: the id need only differ from the intents before it, which the clock
    // and the thread see to.
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    // Each half is padded with zeros to 16 digits, so this id also has the 32 digits `is_id`
    // demands.
    return fmt::format(
        "{:016x}{:016x}", static_cast<std::uint64_t>(now),
        static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id())));
  }
  std::string id;
  for (const unsigned char b : bytes) {
    // The padding matters: a byte of 7 must give "07", since a shorter id would make `parse`
    // refuse the whole intent.
    id += fmt::format("{:02x}", b);
  }
  return id;
}

bool may_be_pending(const std::filesystem::path& home) {
  // Unknown counts as pending: the caller then reads the intent and says what is wrong.
  StatusOr<env::Directory> dir = env::Directory::open(home, env::Links::kFollow);
  if (!dir) {
    // A missing home directory holds no intent; any other failure to open it counts as pending.
    return dir.error().code() != StatusCode::kMissing;
  }
  const StatusOr<env::EntryInfo> info = env::entry_info(*dir, kFileName);
  return !info || info->kind != env::EntryKind::kMissing;
}

Reading read(const std::filesystem::path& home) {
  const std::filesystem::path path = path_in(home);
  StatusOr<std::string> file = read_file_bounded(path, kMaxIntentBytes);
  if (!file) {
    // Only a missing file gives the default `Reading`, state `kNone`. Any other failure, such as
    // an unreadable file, is kept as broken along with its message.
    if (file.error().code() == StatusCode::kMissing) {
      return Reading{};
    }
    return Reading{State::kBroken, std::nullopt, file.error().message()};
  }
  std::optional<Intent> intent = parse(*file);
  if (!intent) {
    return Reading{State::kBroken, std::nullopt,
                   fmt::format("{} is not a notice intent tovin wrote", env::utf8_of(path))};
  }
  return Reading{State::kPending, std::move(intent), {}};
}

Status write(const std::filesystem::path& home, const Intent& intent,
             std::chrono::system_clock::time_point stale_before,
             std::chrono::milliseconds retry_for) {
  return replace_file_atomically(path_in(home), render(intent), stale_before, retry_for);
}

void clear_stale_temporaries(const std::filesystem::path& home,
                             std::chrono::system_clock::time_point stale_before,
                             const DiagnosticSink& report) {
  remove_stale_temporaries(path_in(home), stale_before, report);
}

Status discard(const std::filesystem::path& home) {
  StatusOr<env::Directory> dir = env::Directory::open(home, env::Links::kFollow);
  // A failed open and a failed removal end up in the same `Status`, so a missing home directory is
  // forgiven below just like a missing file.
  Status removed = dir ? env::remove(*dir, kFileName) : dir.error();
  if (!removed && removed.code() != StatusCode::kMissing) {
    return Status::error(
        fmt::format("cannot remove {}: {}", env::utf8_of(path_in(home)), removed.message()));
  }
  return Status::ok();
}

}  // namespace tovin::notice_intent
