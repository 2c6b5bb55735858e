// The echo-commune round: a live perch hands the idle moment to its "-psyche" companion, which
// records the round with a `.more-done` marker in its own directory.
#ifndef TOVIN_ECHO_COMMUNE_H_
#define TOVIN_ECHO_COMMUNE_H_

#include <filesystem>
#include <string_view>

#include "tovin/diagnostics.h"
#include "tovin/perch.h"

namespace tovin::echo_commune {

inline constexpr std::string_view kDoneMarkerName = ".more-done";
inline constexpr std::string_view kLiveMode = "live";

enum class RoundOutcome {
  kNotApplicable,  // the perch is not live or has no companion
  kMarked,         // the companion's marker was written
  kFailed,         // the marker could not be written (reported to `diag`)
};

// False when no perch under `home` has a companion directory beside it, so that no perch's round
// can run; true otherwise. Only names are looked at, never a record, so that an idle moment that
// has nothing else to do stays cheap however many perches there are.
bool may_run_anywhere(const std::filesystem::path& home);

// Runs the round when `self` is live and `<self.name>-psyche` exists as a perch.
RoundOutcome run_if_live(const std::filesystem::path& home, const perch::Perch& self,
                         const DiagnosticSink& diag);

}  // namespace tovin::echo_commune

#endif  // TOVIN_ECHO_COMMUNE_H_
