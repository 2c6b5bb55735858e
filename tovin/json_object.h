// The one place tovin reads JSON that other programs write: a document that should be an object,
// and the few top-level members a caller looks at. The document is taken in pieces of any size
// and each byte is looked at once; only the members asked for are kept, so memory does not grow
// with the document (beyond one bit per level of nesting still open).
#ifndef TOVIN_JSON_OBJECT_H_
#define TOVIN_JSON_OBJECT_H_

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tovin/env.h"
#include "tovin/status.h"

namespace tovin::json_object {

enum class Shape {
  kNotJson,    // not a JSON text at all (or not UTF-8)
  kNotObject,  // JSON, but not an object
  kObject,
};

// One member's value, as far as tovin looks into it.
struct Value {
  enum class Kind { kString, kBoolean, kOther };
  Kind kind = Kind::kOther;
  std::string text;      // kString: the string's value (unless too_long)
  bool boolean = false;  // kBoolean: the value
  // kString only: the value is longer than the member's `max_bytes`; `text` is then empty.
  bool too_long = false;

  friend bool operator==(const Value&, const Value&) = default;
};

struct Reading {
  Shape shape = Shape::kNotJson;
  // kObject only: one entry per name asked for, in that order; none when the object lacks it.
  std::vector<std::optional<Value>> members;

  friend bool operator==(const Reading&, const Reading&) = default;
};

inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// A top-level member to keep. A string value longer than `max_bytes` (once escapes are decoded) is
// not kept: it reads as a string that is `too_long`, which is all a caller whose answer cannot
// hold such a value needs to know.
struct Wanted {
  std::string_view name;
  std::size_t max_bytes = kNoLimit;
};

// Reads one JSON document handed over in pieces. It reads what the full parser (nlohmann::json)
// reads and refuses what it refuses: escapes with surrogate pairs, nesting to any depth, a
// byte-order mark before the document, and a NUL byte after it, which ends the text. On top of
// that the whole text, NUL and beyond included, must be UTF-8. Unlike the full parser it takes a
// number of any size that the grammar allows: it keeps no number, so none can be out of range.
// When a member appears more than once, the last one counts.
class MemberReader {
 public:
  // `wanted` (at most 64 names) must outlive the reader.
  explicit MemberReader(std::span<const Wanted> wanted);
  MemberReader(const MemberReader&) = delete;
  MemberReader& operator=(const MemberReader&) = delete;
  ~MemberReader();

  // Takes the next piece of the document, of any size (empty included). True while the document
  // can still turn out to be JSON; false once it cannot, and from then on: the pieces still to
  // come cannot change the answer, so a caller may stop reading.
  bool feed(std::string_view piece);

  // The answer, once the last piece is in, and the reader's last use. kObject holds one entry per
  // wanted name, in `wanted`'s order; kNotObject and kNotJson hold none. A document cut short, or
  // one that any piece made fail, is kNotJson.
  Reading finish();

 private:
  struct State;  // the reader's position in the grammar and the member being kept
  std::unique_ptr<State> state_;
};

// Reads the regular file at `path` as `read_members` reads a text, a piece at a time, and stops
// reading once it is known not to be JSON. On success, the Reading of what was read; on failure to
// open or read the file, the Status that `open_regular_file` or `read_pieces` (tovin/file_read.h)
// gives, and no Reading.
StatusOr<Reading> read_file_members(const std::filesystem::path& path,
                                    std::span<const Wanted> wanted);
// The same for a file already open for reading; `path` names it in messages.
StatusOr<Reading> read_open_file_members(env::NativeFile file, const std::filesystem::path& path,
                                         std::span<const Wanted> wanted);

// Reads `text` as one document and picks the members in `wanted`: what `MemberReader::finish`
// gives for the text fed whole. Never fails; a text that is not a JSON object says so in `shape`.
Reading read_members(std::string_view text, std::span<const Wanted> wanted);
// The same, keeping string values of any length.
Reading read_members(std::string_view text, std::initializer_list<std::string_view> names);

}  // namespace tovin::json_object

#endif  // TOVIN_JSON_OBJECT_H_
