// `tovin version-remind <version>`: records `version` in the sentinel, so the next idle hook
// announces the upgrade from that version again.
#ifndef TOVIN_VERSION_REMIND_H_
#define TOVIN_VERSION_REMIND_H_

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tovin/diagnostics.h"

namespace tovin::version_remind {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;

// The diagnostic line that refuses `version` as not a semantic version.
std::string refusal(std::string_view version);

// Returns the exit status: 0 when the sentinel now holds `version`; 1 when `version` is not a
// strict semantic version (sentinel untouched) or the sentinel could not be written.
int run(const std::optional<std::filesystem::path>& home, std::string_view version,
        const DiagnosticSink& diag,
        std::chrono::milliseconds lock_timeout = std::chrono::milliseconds(10000));

}  // namespace tovin::version_remind

#endif  // TOVIN_VERSION_REMIND_H_
