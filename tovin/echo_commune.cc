#include "tovin/echo_commune.h"

#include <fmt/core.h>

#include <chrono>
#include <string>
#include <string_view>
#include <system_error>

#include "tovin/atomic_file.h"
#include "tovin/json_writer.h"

namespace tovin::echo_commune {
namespace {

constexpr std::chrono::minutes kStaleTemporaryAge{10};

}  // namespace

bool may_run_anywhere(const std::filesystem::path& home) {
  const std::filesystem::path perches = perch::perches_dir(home);
  std::error_code ec;
  std::filesystem::directory_iterator it(perches, ec);
  if (ec) {
    return false;  // no perch can be found in a directory that cannot be listed either
  }
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= perch::kCompanionSuffix.size() || !name.ends_with(perch::kCompanionSuffix)) {
      continue;
    }
    const std::string_view owner =
        std::string_view(name).substr(0, name.size() - perch::kCompanionSuffix.size());
    std::error_code type_ec;
    if (std::filesystem::is_directory(perches / owner, type_ec)) {
      return true;
    }
  }
  // A walk cut short by an error may have missed a pair: let the full check decide then.
  return static_cast<bool>(ec);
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
    diag(fmt::format("echo-commune: cannot write {}: {}", marker_path.string(), written.message()));
    return RoundOutcome::kFailed;
  }
  return RoundOutcome::kMarked;
}

}  // namespace tovin::echo_commune
