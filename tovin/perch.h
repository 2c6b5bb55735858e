// Perches: the per-session directories under `<home>/tovinery`, each with its registration record
// `info.json` and its spool `spool.db`.
#ifndef TOVIN_PERCH_H_
#define TOVIN_PERCH_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tovin/diagnostics.h"

namespace tovin::perch {

inline constexpr std::string_view kPerchesDirName = "tovinery";
inline constexpr std::string_view kRecordFileName = "info.json";
inline constexpr std::string_view kSpoolFileName = "spool.db";
inline constexpr std::string_view kCompanionSuffix = "-psyche";
// Records are a few hundred bytes, but a long project history may grow one to megabytes and it
// still names its session. The bound only keeps the hook's memory small; a larger record is
// skipped as unreadable, which leaves its session without a perch rather than acting on a guess.
inline constexpr std::size_t kMaxRecordBytes = std::size_t{16} * 1024 * 1024;

// The members of a registration record that tovin acts on.
struct Record {
  std::string session_id;
  std::string mode;  // "listen", "live", "psyche", ...
};

struct Perch {
  std::string name;           // the directory's name under `tovinery`
  std::filesystem::path dir;  // <home>/tovinery/<name>
  Record record;

  std::filesystem::path spool_path() const { return dir / kSpoolFileName; }
};

std::filesystem::path perches_dir(const std::filesystem::path& home);

// The record a file's content holds, or none when it is not UTF-8, nested too deeply, not JSON or
// lacks a string `session_id`. `read_record` judges a file's bytes by this.
std::optional<Record> parse_record(std::string_view content);

// The record in `perch_dir`, or none when it is missing, too large, nested too deeply, not JSON or
// lacks a string `session_id`. A record that is not a regular file (a FIFO, a device) is never
// opened for a blocking read; it is reported to `diag` (when given) and reads as none.
std::optional<Record> read_record(const std::filesystem::path& perch_dir,
                                  const DiagnosticSink& diag = {});

// The perch whose record carries `session_id`. Perches with a missing or corrupt record are
// skipped; when several match, the one whose name sorts first wins. The session id is only
// compared, never used to form a path. An empty session id matches nothing.
std::optional<Perch> resolve_by_session(const std::filesystem::path& home,
                                        std::string_view session_id,
                                        const DiagnosticSink& diag = {});

// The perch named `name` under `tovinery`, when it is a directory with a readable record.
std::optional<Perch> find_by_name(const std::filesystem::path& home, std::string_view name,
                                  const DiagnosticSink& diag = {});

// True when `name` is usable as one perch directory name: one path component, not "." or "..".
bool is_valid_name(std::string_view name);

}  // namespace tovin::perch

#endif  // TOVIN_PERCH_H_
