// The write-ahead record of a version-change notice being delivered: written before the row is
// inserted, removed once the sentinel records the new version. A run killed in between leaves it
// behind, and the next run learns from it whether the notice went out (its id is in the perch's
// spool) or not, so the notice is given exactly once.
#ifndef TOVIN_NOTICE_INTENT_H_
#define TOVIN_NOTICE_INTENT_H_

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tovin/diagnostics.h"
#include "tovin/semver.h"
#include "tovin/status.h"

namespace tovin::notice_intent {

// In the home directory, beside the sentinel it completes.
inline constexpr std::string_view kFileName = ".tovin-notice-intent.json";

struct Intent {
  std::string id;  // 32 hex digits, fresh for each intent
  semver::Version from;
  semver::Version to;
  std::string perch;  // the name of the perch whose spool gets the notice
};

std::filesystem::path path_in(const std::filesystem::path& home);

// A fresh random id.
std::string new_id();

// True when something exists at the intent's path: one look that follows no link, cheap enough
// for every idle moment.
bool may_be_pending(const std::filesystem::path& home);

enum class State {
  kNone,     // no file
  kPending,  // a well-formed intent
  kBroken,   // something else at the path (not a regular file, not ours, not readable)
};

struct Reading {
  State state = State::kNone;
  std::optional<Intent> intent;  // set when kPending
  std::string problem;           // set when kBroken
};

// The intent a file's content holds, or none when it is not one tovin wrote: not UTF-8, nested too
// deeply, not a JSON object, or a member (id, from, to, perch) missing or of the wrong form. A
// perch name that is not UTF-8 is written as `perch_hex` (its bytes in lower-case hex) instead of
// `perch`, so every perch gets its notice; an intent holding both is not one tovin wrote.
std::optional<Intent> parse(std::string_view content);

// The file content for `intent`; `parse` reads it back as the same intent.
std::string render(const Intent& intent);

// Reads the intent without ever waiting on the file.
Reading read(const std::filesystem::path& home);

// Writes `intent` atomically (and durably, before anything it announces is done). Temporaries
// left by killed writers and modified before `stale_before` are removed first.
// `retry_for`: how long a replace the platform refuses (Windows, the file held open) is retried.
Status write(const std::filesystem::path& home, const Intent& intent,
             std::chrono::system_clock::time_point stale_before,
             std::chrono::milliseconds retry_for = std::chrono::milliseconds(0));

// Removes the temporaries that writers of the intent killed midway left, those modified before
// `stale_before`; each one that stays is told to `report`.
void clear_stale_temporaries(const std::filesystem::path& home,
                             std::chrono::system_clock::time_point stale_before,
                             const DiagnosticSink& report);

// Removes the intent; no intent is success.
Status discard(const std::filesystem::path& home);

}  // namespace tovin::notice_intent

#endif  // TOVIN_NOTICE_INTENT_H_
