#include "tovin/echo_commune.h"

#include <fmt/core.h>

#include <chrono>
#include <string>
#include <string_view>

#include "tovin/atomic_file.h"
#include "tovin/env.h"
#include "tovin/json_writer.h"

namespace tovin::echo_commune {
namespace {

constexpr std::chrono::minutes kStaleTemporaryAge{10};

}  // namespace

bool may_run_anywhere(const std::filesystem::path& home) {
  // Names are looked at as the directory hands them over, never copied: at every idle moment,
  // over however many perches, this walk is all the equal path does beyond reading the sentinel.
  const StatusOr<env::Directory> dir =
      env::Directory::open(perch::perches_dir(home), env::Links::kFollow);
  if (!dir) {
    return false;  // no perch can be found in a directory that cannot be listed either
  }
  const std::string_view suffix = perch::kCompanionSuffix;
  std::string owner;
  const StatusOr<bool> found = env::find_name(*dir, [&](std::string_view name) {
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) {
      return false;
    }
    owner.assign(name.substr(0, name.size() - suffix.size()));
    const StatusOr<env::EntryInfo> info = env::entry_info(*dir, owner);
    return info && info->kind == env::EntryKind::kDirectory;
  });
  // A walk cut short by an error may have missed a pair: the full lookup decides then.
  return !found || *found;
}

RoundOutcome run_if_live(const std::filesystem::path& home, const perch::Perch& self,
                         const DiagnosticSink& diag) {
  if (self.record.mode != kLiveMode) {
    return RoundOutcome::kNotApplicable;
  }
  std::optional<perch::Perch> companion =
      perch::find_by_name(home, self.name + std::string(perch::kCompanionSuffix), diag);
  if (!companion) {
    return RoundOutcome::kNotApplicable;
  }
  // The marker tells the companion which perch ended the round and when.
  const auto now = std::chrono::system_clock::now();
  const std::string marker =
      JsonObjectWriter()
          .string("from", self.name)
          .integer(
              "at_unix_ms",
              std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count())
          .text();
  const std::filesystem::path marker_path = companion->dir / kDoneMarkerName;
  // Marker writers hold no common lock, so only a temporary far older than any write can take is
  // known to be a killed writer's.
  if (Status written = replace_file_atomically(marker_path, marker, now - kStaleTemporaryAge);
      !written) {
    diag(fmt::format("echo-commune: cannot write {}: {}", env::utf8_of(marker_path),
                     written.message()));
    return RoundOutcome::kFailed;
  }
  return RoundOutcome::kMarked;
}

}  // namespace tovin::echo_commune
