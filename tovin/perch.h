// Perches: the per-session directories under `<home>/tovinery`, each with its registration record
// `info.json` and its spool `spool.db`.
#ifndef TOVIN_PERCH_H_
#define TOVIN_PERCH_H_

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tovin/diagnostics.h"
#include "tovin/env.h"
#include "tovin/json_object.h"

namespace tovin::perch {

inline constexpr std::string_view kPerchesDirName = "tovinery";
inline constexpr std::string_view kRecordFileName = "info.json";
inline constexpr std::string_view kSpoolFileName = "spool.db";
inline constexpr std::string_view kCompanionSuffix = "-psyche";
// No mode tovin acts on is longer; a longer one is kept as no mode at all.
inline constexpr std::size_t kMaxModeBytes = 64;

// The members of a registration record that tovin acts on. Records are a few hundred bytes, but a
// long project history may grow one to any size and it still names its session: a record is read
// as a stream, keeping only these members.
struct Record {
  // Kept up to the length the reader was asked for; a longer one is left out (and `session_id_cut`
  // set): it cannot be any session id of that length or shorter.
  std::string session_id;
  bool session_id_cut = false;
  std::string mode;  // "listen", "live", "psyche", ...; empty when absent or not a usable text
};

struct Perch {
  std::string name;           // the directory's name under `tovinery`
  std::filesystem::path dir;  // <home>/tovinery/<name>
  Record record;
  // The directory whose record was read, held open, so that what is written for the perch lands
  // in it even when another hand renames it or puts a link in its place. None when the perch was
  // made up by hand (tests); its path is then opened at the time of each use.
  std::shared_ptr<const env::Directory> held = {};

  std::filesystem::path spool_path() const { return dir / kSpoolFileName; }
};

std::filesystem::path perches_dir(const std::filesystem::path& home);

// The record a file's content holds, or none when it is not a UTF-8 JSON object with a string
// `session_id`. A session id longer than `max_session_id_bytes` is cut (see Record).
// `read_record` judges a file's bytes by this.
std::optional<Record> parse_record(std::string_view content,
                                   std::size_t max_session_id_bytes = json_object::kNoLimit);

// The record in `perch_dir`, or none when it is missing or is no record. Anything but a missing
// file that gives none (not a regular file, never opened for a blocking read; a file it may not
// read; a failed read; content that is no record) is reported to `diag` (when given), naming the
// file.
std::optional<Record> read_record(const std::filesystem::path& perch_dir,
                                  const DiagnosticSink& diag = {},
                                  std::size_t max_session_id_bytes = json_object::kNoLimit);

// The perch whose record carries `session_id`. Perches with a missing or unusable record are
// skipped (an unusable one is reported, as by `read_record`); when several match, the one whose
// name sorts first wins. A perch that is a symbolic link is never taken (it could lead anywhere),
// and when it leads to this session's record, that is said to `diag`. The session id is only
// compared, never used to form a path. An empty session id matches nothing.
std::optional<Perch> resolve_by_session(const std::filesystem::path& home,
                                        std::string_view session_id,
                                        const DiagnosticSink& diag = {});

// The perch named `name` under `tovinery`, when it is a directory (not a link) with a readable
// record.
std::optional<Perch> find_by_name(const std::filesystem::path& home, std::string_view name,
                                  const DiagnosticSink& diag = {});

// True when `name` is usable as one perch directory name: one path component, not "." or "..".
bool is_valid_name(std::string_view name);

}  // namespace tovin::perch

#endif  // TOVIN_PERCH_H_
