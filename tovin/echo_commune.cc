#include "tovin/echo_commune.h"

#include <fmt/core.h>

#include <chrono>

#include "tovin/atomic_file.h"
#include "tovin/json_writer.h"

namespace tovin::echo_commune {
namespace {

constexpr std::chrono::minutes kStaleTemporaryAge{10};

}  // namespace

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
    diag(fmt::format("echo-commune: cannot write {}: {}", marker_path.string(), written.message()));
    return RoundOutcome::kFailed;
  }
  return RoundOutcome::kMarked;
}

}  // namespace tovin::echo_commune
