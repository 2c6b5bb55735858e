// What the cases of version_changelog say when a check fails, each written once. The cases format
// them with their values; the fault table (tests/faults/scenarios.cc) formats them with the values
// it expects, so a reworded message reaches both at once.
#ifndef TESTS_CASE_MESSAGES_H_
#define TESTS_CASE_MESSAGES_H_

#include <string_view>

namespace cases::messages {

// Exit status and standard output.
inline constexpr std::string_view kExitNonZero = "exit non-zero: {}";
// Three values in order: status, stderr, stdout. Swapping the two streams would still format, only
// with each under the wrong label.
inline constexpr std::string_view kExitNonZeroWithOutput = "exit non-zero: {} stderr={} stdout={}";
// The block reference case passes the debug form of the status, then stderr decoded lossily so
// that malformed bytes can still be shown.
inline constexpr std::string_view kTovinExitNonZero = "tovin exited non-zero: {} stderr={}";
inline constexpr std::string_view kStdoutAfterSpoolTransport =
    "Stop hook must produce no stdout (transport changed to spool, hotfix-260517-6om); got: {}";
// The block reference case tests the stripped text but prints it unstripped, so a lone newline
// passes and a failure shows everything written.
inline constexpr std::string_view kStopHookStdout =
    "Stop hook must produce no stdout (hotfix-260517-6om); got: {}";
inline constexpr std::string_view kStdoutOnMismatch =
    "Stop hook must produce empty stdout on mismatch (hotfix-260517-6om transport); got: {}";
// Stdout comes first here and stderr second, the reverse of kExitNonZeroWithOutput.
inline constexpr std::string_view kFirstInstallStdout =
    "first-install must produce empty stdout (hotfix-260517-6om); got stdout: {} stderr: {}";
inline constexpr std::string_view kMatchStdout =
    "match must produce no stdout (hotfix-260517-6om); got: {}";
inline constexpr std::string_view kMalformedSentinelStdout =
    "malformed sentinel must NOT trigger stdout (hotfix-260517-6om); got: {}";
inline constexpr std::string_view kMalformedJsonSentinelStdout =
    "malformed JSON sentinel must NOT trigger stdout (hotfix-260517-6om); got: {}";
inline constexpr std::string_view kStopHookActiveStdout =
    "stop_hook_active must produce no stdout; got: {}";
inline constexpr std::string_view kGuardStdout = "guard must produce no stdout; got: {}";
inline constexpr std::string_view kNoPerchStdout = "no-perch must produce no stdout; got: {}";

// The version-change row.
inline constexpr std::string_view kMessageNotInSpool = "version-change message must be in spool";
// Takes no value: the block reference case uses it when no body was found, so there is nothing to
// print.
inline constexpr std::string_view kBodyNotInSpool = "version-change body must be in spool";
// The two literals are joined as they stand; the space before the closing quote keeps the words
// apart.
inline constexpr std::string_view kExpectedMessageInSpool =
    "expected version-change message in spool (mismatch present + perch resolved + sentinel "
    "mismatched)";
// The placeholder is for the database path. The escape is an em dash, so the finished message is
// not pure ASCII.
inline constexpr std::string_view kSpoolMissing =
    "spool DB must exist at {} (transport regression \u2014 hotfix-260517-6om)";
inline constexpr std::string_view kGotBody = "got: {}";
// The 5 is fixed text and only the body is filled in; a case expecting another count needs another
// message.
inline constexpr std::string_view kStepCountFive = "expected step_count=5; got: {}";
// Names the lower bound of 1, where kStepCountZero names the value that must not appear.
inline constexpr std::string_view kStepCountFloor =
    "step_count must floor to 1 (defect 1); got: {}";
inline constexpr std::string_view kStepCountZero =
    "step_count must NEVER render 0 for a real transition; got: {}";
inline constexpr std::string_view kExactlyOneRow = "exactly one version-change row expected";
inline constexpr std::string_view kInitSignoffEnvelope =
    "version-change body must not match INIT_SIGNOFF envelope shape: {}";
// Takes the quoted piece first and the whole block second. The line breaks start the block on a
// line of its own, so its layout stays readable.
inline constexpr std::string_view kMissingPiece =
    "reason missing required substring: {}\nfull reason:\n{}";
// The first value is itself a braced name such as "{old}". That is harmless as an argument,
// because formatting inserts arguments as they are and parses only this string for placeholders.
inline constexpr std::string_view kPlaceholderLeft =
    "reason contains unsubstituted placeholder {} \u2014 fmt template regression\nfull reason:\n{}";

// Rows where none belong.
inline constexpr std::string_view kFirstInstallRows =
    "first-install must not enqueue version-change rows";
inline constexpr std::string_view kMalformedSentinelRow =
    "malformed sentinel must not enqueue a version-change row";
inline constexpr std::string_view kMalformedJsonSentinelRow =
    "malformed JSON sentinel must not enqueue a version-change row";
inline constexpr std::string_view kMatchRow = "match must not enqueue a version-change row";
inline constexpr std::string_view kStopHookActiveRow =
    "stop_hook_active must short-circuit before spool enqueue (Pitfall 4)";
inline constexpr std::string_view kGuardRow = "guard must skip spool enqueue";
// Unlike the other messages of this group it takes a value, the place where the unwanted row was
// found.
inline constexpr std::string_view kNoPerchRow =
    "no-perch case must not create any version-change spool row (found one at {})";

// The sentinel.
inline constexpr std::string_view kSentinelStillExists = "sentinel must still exist";
inline constexpr std::string_view kSentinelExists = "sentinel must exist";
inline constexpr std::string_view kSentinelRewrittenToNew =
    "sentinel must be rewritten to NEW version; got: {}";
// Differs from kSentinelRewrittenToNew only by naming the path, so a failure shows which of the
// two checks spoke.
inline constexpr std::string_view kSentinelRewrittenOnMismatchPath =
    "sentinel must be rewritten to NEW version on the mismatch path; got: {}";
inline constexpr std::string_view kSentinelUnchanged = "sentinel must be unchanged";
inline constexpr std::string_view kSentinelUnchangedByGuard =
    "guard runs BEFORE mismatch check + sentinel write \u2014 sentinel must be unchanged";
inline constexpr std::string_view kSentinelUnchangedWithoutPerch =
    "sentinel must be unchanged when perch absent";
// The question about the directory is fixed text, not a value; the two values are stderr, then
// stdout.
inline constexpr std::string_view kSentinelCreated =
    "sentinel must be created; perch dir exists? stderr={} stdout={}";
inline constexpr std::string_view kSentinelHoldsCurrent =
    "sentinel must contain current version; got: {}";
inline constexpr std::string_view kSentinelRewritten = "sentinel must be rewritten";
inline constexpr std::string_view kSentinelSilentlyRewritten =
    "sentinel must be silently rewritten to current version; got: {}";
// Separate from the messages about the current version, because a sentinel can contain that
// version and still have old bytes around it.
inline constexpr std::string_view kGarbageRetained =
    "rewritten sentinel must not retain garbage; got: {}";

// The echo-commune marker after an emission.
inline constexpr std::string_view kMarkerInCompanion =
    ".more-done was created at {} \u2014 version-block emission should have early-returned BEFORE "
    "spawn_echo_commune_if_live (REVIEW-FIX #2 broken)";
// Speaks of the perch, where kMarkerInCompanion speaks of creation elsewhere; each takes the path
// of the marker found.
inline constexpr std::string_view kMarkerInPerch =
    ".more-done found at {} \u2014 early-return on Emitted is broken";

// version-remind.
inline constexpr std::string_view kRolledBack = "sentinel rolled back to 1.10.9; got: {}";
// Death by a signal is not an exit with a status, so it has its own message beside
// kMissingArgExit, which covers an ordinary exit with the wrong status.
inline constexpr std::string_view kMissingArgKilled =
    "missing positional must exit non-zero (CLI11-emitted), but tovin was killed by a signal; "
    "got: {}";
inline constexpr std::string_view kMissingArgExit =
    "missing positional must exit non-zero (CLI11-emitted); got: {}";
inline constexpr std::string_view kMissingArgStderr = "CLI11 must emit usage / error to stderr";
// Demands exactly 1, while a missing argument may give any non-zero status.
inline constexpr std::string_view kNonSemverExit = "non-semver arg must exit 1; stderr={}";
// The backticks are printed literally, and the value is the stderr text that was searched.
inline constexpr std::string_view kNonSemverStderr = "stderr must mention `semver`; got: {}";
inline constexpr std::string_view kNonSemverSentinel =
    "sentinel must not be written on validation failure";

// Notes about the reference copy of the block (they never fail a case), and what they name. The
// copy is read relative to the working directory: CTest runs from the source root.
inline constexpr std::string_view kReferenceCopyPath =
    "tests/fixtures/version_changelog_block_reference.txt";
// Only printed as advice in the two notes; the block reference case does not run it.
inline constexpr std::string_view kRegenerateCommand = "scripts/regenerate-block-reference";
// Both notes take the path first and the command second, so one argument order serves either.
inline constexpr std::string_view kReferenceMissing =
    "NOTE: reference file at {} missing. Regenerate via `{}`.";
// Printed only when the texts differ after white space is stripped from both ends, so a final
// newline alone does not cause it.
inline constexpr std::string_view kReferenceDiffers =
    "NOTE: reference file at {} differs from live output. Regenerate via `{}`.";

}  // namespace cases::messages

#endif  // TESTS_CASE_MESSAGES_H_
