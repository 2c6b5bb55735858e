/*
 * Plays out version-remind under one fault, from the argument check to the exit status.
 * version_remind sends a refused argument to refuse() and an accepted one to record(), which
 * writes the sentinel after acquiring the home lock. The misbehave_before and misbehave_after
 * hooks enclose that run, and the latter has the last word on the status.
 */
#include "tests/faults/faulty_version_remind.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/faults/faulty_output.h"
#include "tests/faults/misbehaviour.h"
#include "tovin/atomic_file.h"
#include "tovin/diagnostics.h"
#include "tovin/home_lock.h"
#include "tovin/semver.h"
#include "tovin/sentinel.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kLockTimeout{10000};
constexpr int kUsageError = 2;

void diag(std::string_view line) {
  tovin::write_to_stderr(line);
}

// A failed write is reported on standard error and not returned, so the caller's exit status does
// not depend on it.
void replace(const fs::path& path, std::string_view text) {
  if (tovin::Status written = tovin::replace_file_atomically(path, text); !written) {
    diag(written.message());
  }
}

// `home` may be empty here, because a bad version is refused before a missing home is; the empty
// sentinel is then skipped.
int refuse(Fault fault, const std::optional<fs::path>& home, std::string_view argument) {
  write_stderr(refusal_text(fault, argument));
  if (fault == Fault::kRemindRefusalLeavesEmptySentinel && home) {
    // Opened the sentinel for writing before the version was checked.
    replace(tovin::sentinel::path_in(*home), "");
  }
  return fault == Fault::kRemindRefusalExit2 ? 2 : 1;
}

// The lock object lives until the function returns, so each write below happens while it exists.
// Even kRemindNotWritten acquires it first and still returns 0.
int record(Fault fault, const fs::path& home, std::string_view argument) {
  const std::optional<tovin::semver::Version> version = tovin::semver::parse(argument);
  tovin::StatusOr<tovin::HomeLock> lock = tovin::HomeLock::acquire(home, kLockTimeout);
  if (!lock) {
    diag(lock.status().message());
    return 1;
  }
  const fs::path path = tovin::sentinel::path_in(home);
  switch (fault) {
    case Fault::kRemindNotWritten:
      break;
    case Fault::kRemindSpacedSentinel:
      replace(path, spaced_sentinel(argument));
      break;
    case Fault::kRemindExtraField:
      replace(path, sentinel_with_extra_field(argument));
      break;
    default:
      // Only kRemindAcceptsAnything gets here without a parsed version, since version_remind
      // refuses such text under the other faults; there is then no Version to hand to
      // sentinel::write.
      if (!version) {
        replace(path, unchecked_sentinel(argument));
      } else if (tovin::Status written = tovin::sentinel::write(home, *version); !written) {
        diag(written.message());
      }
  }
  return 0;
}

int version_remind(Fault fault, const tovin::Environment& env,
                   std::optional<std::string_view> argument) {
  if (!argument) {
    write_stderr(missing_argument_text(fault));
    return fault == Fault::kMissingArgExits0 ? 0 : kUsageError;
  }
  std::optional<fs::path> home = env.home_dir();
  // The swap comes before the refusal, so an empty sentinel would also go to the swapped
  // directory.
  if (fault == Fault::kHomeAndPluginRootSwapped) {
    home = env.plugin_root_dir();
  }
  if (!tovin::semver::parse(*argument) && fault != Fault::kRemindAcceptsAnything) {
    return refuse(fault, home, *argument);
  }
  if (!home) {
    diag("neither XAV_HOME nor HOME is set");
    return 1;
  }
  return record(fault, *home, *argument);
}

}  // namespace

int run_faulty_version_remind(Fault fault, const tovin::Environment& env,
                              std::optional<std::string_view> argument) {
  misbehave_before(fault);
  const int status = version_remind(fault, env, argument);
  return misbehave_after(fault, status);
}

}  // namespace faults
