// tovin version-remind: a rollback that must land in the sentinel, a malformed version that must
// be refused without a sentinel, and a missing argument that the parser must refuse.
#include <filesystem>
#include <optional>
#include <string>

#include "harness/harness.h"
#include "testkit/text.h"
#include "tests/case_frame.h"
#include "tests/case_messages.h"
#include "tests/cases.h"
#include "tests/support/sentinel.h"
#include "tests/support/tovin_command.h"
#include "utf8/utf8.h"

namespace cases {
namespace {

// No running version, no perch, no changelog, no sentinel.
constexpr Scene kNothingLaid{.running_version = std::nullopt,
                             .perches = no_perches(),
                             .changelog = no_changelog(),
                             .sentinel = no_sentinel()};

}  // namespace

using testkit::contains;

// The sentinel starts at the running version and is then set to the older 1.10.9, so the command
// must accept a version lower than the one stored.
HARNESS_CASE(version_remind_rollback_round_trip) {
  const CaseFrame frame{Scene{.perches = no_perches(),
                              .changelog = no_changelog(),
                              .sentinel = stored_version(kRunningVersion)}};
  const std::filesystem::path& home = frame.home();

  const support::Output output =
      frame.run(support::version_remind_command(home, "1.10.9"), support::kVersionRemindLabel);

  HARNESS_CHECK_MSG(output.status.success(), messages::kExitNonZero,
                    harness::debug_form(output.status));
  const std::optional<std::string> sentinel = support::read_sentinel(home);
  HARNESS_CHECK_MSG(sentinel.has_value(), messages::kSentinelExists);
  // Pins the compact JSON form: a space after the colon would fail. The closing quote keeps a
  // longer version such as 1.10.90 from matching.
  HARNESS_CHECK_MSG(contains(*sentinel, R"("version":"1.10.9")"), messages::kRolledBack, *sentinel);
}

HARNESS_CASE(version_remind_missing_arg_exits_nonzero) {
  const CaseFrame frame{kNothingLaid};
  const std::filesystem::path& home = frame.home();

  // Passing nullopt in place of a version is what makes this the call with the argument missing.
  const support::Output output =
      frame.run(support::version_remind_command(home, std::nullopt), support::kVersionRemindLabel);

  // A crash is no refusal: only an exit with a non-zero code is.
  HARNESS_CHECK_MSG(!output.status.signal().has_value(), messages::kMissingArgKilled,
                    harness::debug_form(output.status));
  // A child killed by a signal is not a success either, so this check alone would accept a crash.
  // Together with the signal check before it, only a non-zero exit is left.
  HARNESS_CHECK_MSG(!output.status.success(), messages::kMissingArgExit,
                    harness::debug_form(output.status));
  // The text is not stripped, so any output at all is enough; the wording is left open.
  HARNESS_CHECK_MSG(!utf8::decode_lossy(output.stderr_bytes).empty(), messages::kMissingArgStderr);
}

HARNESS_CASE(version_remind_non_semver_exits_1) {
  const CaseFrame frame{kNothingLaid};
  const std::filesystem::path& home = frame.home();

  const support::Output output = frame.run(support::version_remind_command(home, "not-a-version"),
                                           support::kVersionRemindLabel);

  const std::string stderr_text = utf8::decode_lossy(output.stderr_bytes);
  // Stricter than the missing-argument case, which takes any non-zero code: a version that is
  // present but malformed must give exactly 1.
  HARNESS_CHECK_EQ(output.status.code(), 1, messages::kNonSemverExit, stderr_text);
  // Lowering the case first lets spellings such as "SemVer" count.
  HARNESS_CHECK_MSG(contains(testkit::lower_for_ascii_search(stderr_text), "semver"),
                    messages::kNonSemverStderr, stderr_text);
  // The scene starts without a sentinel, so one found here could only have been written by the
  // refused run.
  HARNESS_CHECK_MSG(!support::read_sentinel(home).has_value(), messages::kNonSemverSentinel);
}

}  // namespace cases
