// The fault scenarios. Each names the fault the stand-in commits, the cases run against it and the
// exact report each case must give; the texts come from the same code that the stand-in and the
// cases use, so a scenario pins down which check fires, with which message.
#include <fmt/core.h>

#include <csignal>

#include "tests/case_messages.h"
#include "tests/faults/expected_text.h"
#include "tests/faults/faulty_output.h"
#include "tests/faults/scenario.h"
#include "tests/support/tovin_command.h"

namespace faults {
namespace {

namespace msg = cases::messages;

// The cases of the test program.
constexpr std::string_view kFirstInstall = "first_install_silent_writes_sentinel";
constexpr std::string_view kSingleStep = "single_step_mismatch_emits_block";
// Starts further back, at 1.10.5, so an expected message that quotes its block must pass that
// version to stored_block instead of relying on the default.
constexpr std::string_view kMultiStep = "multi_step_mismatch_emits_block_with_step_count";
// The stored version already equals the running 1.10.10 here, which is why both sides of its
// sentinel comparison are built from 1.10.10.
constexpr std::string_view kEqual = "sentinel_equal_no_emit";
constexpr std::string_view kEchoGuard = "tovin_echo_commune_guard_skips_emission";
constexpr std::string_view kNoPerch = "no_perch_skips_emission";
constexpr std::string_view kStopHook = "stop_hook_active_skips_emission";
// Moves the sentinel from 1.10.10 back to 1.10.9; a command that writes nothing is therefore
// reported with the 1.10.10 text still in place.
constexpr std::string_view kRollback = "version_remind_rollback_round_trip";
constexpr std::string_view kMissingArg = "version_remind_missing_arg_exits_nonzero";
constexpr std::string_view kNonSemver = "version_remind_non_semver_exits_1";
// Its starting sentinel is well-formed JSON whose version is a piece of shell text, see `pwned` in
// sentinel().
constexpr std::string_view kMalformed = "malformed_sentinel_treated_as_first_install";
constexpr std::string_view kReference = "block_reason_matches_reference_invariants";
constexpr std::string_view kEchoNotSpawned = "echo_commune_does_not_spawn_when_version_block_fires";
constexpr std::string_view kNoStdout = "stop_hook_produces_no_stdout_on_mismatch";
constexpr std::string_view kSelfPerch = "tovin_message_lands_on_self_perch_spool";
// Goes from 1.10.9 with a changelog that lacks the new version's entry, so blocks quoted for it
// need Changelog::kWithoutNewEntry.
constexpr std::string_view kFloor = "step_count_floors_to_one_when_changelog_missing_new_entry";

// The checks' own wording for a plain assertion and an absent value.
constexpr std::string_view kPlainExitCheck = "assertion failed: output.status.success()";
// Quotes the asserted expression itself. Since kFailsWith compares whole messages, rewording that
// assertion in the test program means changing this text too.
constexpr std::string_view kPlainSentinelCheck =
    "assertion failed: contains(sentinel, \"1.10.10\")";
// Matches what libstdc++ returns from std::bad_optional_access::what(). The standard leaves that
// wording to the library, so another standard library may need a different text here.
constexpr std::string_view kAbsentValue = "bad optional access";

// The argument given to refusal_text wherever a scenario predicts what kNonSemver finds on
// standard error.
constexpr std::string_view kNotASemver = "not-a-version";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::string missing_piece(std::string_view piece, Fault fault) {
  return fmt::format(msg::kMissingPiece, in_debug_form(piece), stored_block(fault));
}

// Counterpart of missing_piece for text that should have been replaced: `placeholder` is still in
// the block, for example "{old_date}" under kOldDateLeft. The braces are safe from fmt because the
// placeholder is an argument and not part of the format string.
std::string placeholder_left(std::string_view placeholder, Fault fault) {
  return fmt::format(msg::kPlaceholderLeft, in_debug_form(placeholder), stored_block(fault));
}

// The found number comes first, the wanted one second; swapping them gives a text that no longer
// equals the report. Two rows where one belongs is count_failure(msg::kExactlyOneRow, 2, 1), which
// compares "2" with "1".
std::string count_failure(std::string_view message, int found, int wanted) {
  return equality_failure(message, std::to_string(found), std::to_string(wanted));
}

// For cases that begin with the sentinel at 1.10.9 and must leave it alone. The value before the
// run is on the left and `after` on the right, the reverse of count_failure's found-then-wanted
// order. kEqual begins at 1.10.10 and so builds its comparison by hand.
std::string sentinel_changed(std::string_view message, std::string_view after) {
  return equality_failure(message, in_debug_form(sentinel_for("1.10.9")), in_debug_form(after));
}

// Expected when there is no usable reference copy, which covers both an absent file and one that
// is not UTF-8. Together with differs_note it is used in pairs: where one is a required line, the
// other is a forbidden text.
std::string missing_note() {
  return fmt::format(msg::kReferenceMissing, msg::kReferenceCopyPath, msg::kRegenerateCommand);
}

// Expected when the reference copy can be read but its content is not the block, as with one word
// changed inside.
std::string differs_note() {
  return fmt::format(msg::kReferenceDiffers, msg::kReferenceCopyPath, msg::kRegenerateCommand);
}

Scenario caught(std::string name, Fault fault, std::vector<CaseExpectation> cases) {
  Scenario scenario;
  scenario.name = std::move(name);
  scenario.kind = Kind::kFaultCaught;
  scenario.fault = fault;
  scenario.cases = std::move(cases);
  return scenario;
}

// Differs from caught in the kind alone. The kind is not derived from the expectations and nothing
// here compares the two, so the caller has to list cases that pass.
Scenario accepted(std::string name, Fault fault, std::vector<CaseExpectation> cases) {
  Scenario scenario = caught(std::move(name), fault, std::move(cases));
  scenario.kind = Kind::kNoFault;
  return scenario;
}

Scenario unseen(std::string name, Fault fault, std::vector<CaseExpectation> cases) {
  Scenario scenario = caught(std::move(name), fault, std::move(cases));
  scenario.kind = Kind::kFaultUnseen;
  return scenario;
}

// Leaves `cases` empty and sets the single expectation that is held against the whole unfiltered
// program. The case_name in `expectation` is ignored, so callers pass "". The kind is a parameter
// because all three kinds occur: the missing executable, the empty TMPDIR and the gaps.
Scenario every_case(std::string name, Kind kind, Fault fault, CaseExpectation expectation) {
  Scenario scenario;
  scenario.name = std::move(name);
  scenario.kind = kind;
  scenario.fault = fault;
  scenario.every_case = std::move(expectation);
  return scenario;
}

Scenario reference_copy(std::string name, ReferenceCopy copy, std::vector<std::string> lines,
                        std::vector<std::string> forbidden) {
  Scenario scenario = accepted(std::move(name), Fault::kNone, {passes(kReference)});
  scenario.reference = copy;
  scenario.lines_expected = std::move(lines);
  scenario.texts_forbidden = std::move(forbidden);
  return scenario;
}

// Faults in the exit status and on standard output. The same fault gives a different message in
// different cases, because each case words its own check. The passes mark the limits: kRollback is
// untouched by a failing hook, and kSelfPerch and kFloor do not judge standard output.
std::vector<Scenario> exit_and_stdout() {
  const std::string exit_1 = "ExitStatus(ExitStatus(1))";
  // The line end belongs to the expected text: the messages quote standard output untrimmed,
  // although output of nothing but white space is accepted as silence.
  const std::string x = "x\n";
  // The index {0} used twice repeats one argument, giving "bad ", two replacement characters, "
  // bytes" and a line end. Bytes that are not UTF-8 are thus expected to show up replaced in the
  // message, not to stop the case from reporting.
  const std::string bad = fmt::format("bad {0}{0} bytes\n", kReplacement);
  return {
      caught(
          "catches_hook_idle_exit_1", Fault::kHookIdleExits1,
          {
              fails_with(kFirstInstall, fmt::format(msg::kExitNonZeroWithOutput, exit_1, "", "")),
              fails_with(kSingleStep, fmt::format(msg::kExitNonZero, exit_1)),
              fails_with(kMultiStep, fmt::format(msg::kExitNonZero, exit_1)),
              fails_with(kEqual, std::string(kPlainExitCheck)),
              fails_with(kEchoGuard, std::string(kPlainExitCheck)),
              fails_with(kNoPerch, std::string(kPlainExitCheck)),
              fails_with(kStopHook, std::string(kPlainExitCheck)),
              fails_with(kMalformed, std::string(kPlainExitCheck)),
              fails_with(kReference, fmt::format(msg::kTovinExitNonZero, exit_1, "")),
              fails_with(kEchoNotSpawned, fmt::format(msg::kExitNonZero, exit_1)),
              fails_with(kNoStdout, std::string(kPlainExitCheck)),
              fails_with(kSelfPerch, std::string(kPlainExitCheck)),
              fails_with(kFloor, fmt::format(msg::kExitNonZero, exit_1)),
              passes(kRollback),
          }),
      caught("catches_visible_character_on_stdout", Fault::kStdoutVisible,
             {
                 fails_with(kFirstInstall, fmt::format(msg::kFirstInstallStdout, x, "")),
                 fails_with(kSingleStep, fmt::format(msg::kStdoutAfterSpoolTransport, x)),
                 fails_with(kMultiStep, fmt::format(msg::kStopHookStdout, x)),
                 fails_with(kEqual, fmt::format(msg::kMatchStdout, x)),
                 fails_with(kEchoGuard, fmt::format(msg::kGuardStdout, x)),
                 fails_with(kNoPerch, fmt::format(msg::kNoPerchStdout, x)),
                 fails_with(kStopHook, fmt::format(msg::kStopHookActiveStdout, x)),
                 fails_with(kMalformed, fmt::format(msg::kMalformedSentinelStdout, x)),
                 fails_with(kReference, fmt::format(msg::kStopHookStdout, x)),
                 fails_with(kEchoNotSpawned, fmt::format(msg::kStopHookStdout, x)),
                 fails_with(kNoStdout, fmt::format(msg::kStdoutOnMismatch, x)),
                 passes(kSelfPerch),
                 passes(kFloor),
             }),
      accepted("accepts_white_space_on_stdout", Fault::kStdoutWhiteSpace,
               {passes(kFirstInstall), passes(kSingleStep), passes(kMultiStep), passes(kEqual),
                passes(kEchoGuard), passes(kNoPerch), passes(kStopHook), passes(kMalformed),
                passes(kReference), passes(kEchoNotSpawned), passes(kNoStdout)}),
      caught("catches_invalid_utf8_on_stdout", Fault::kInvalidUtf8Stdout,
             {
                 fails_with(kSingleStep, fmt::format(msg::kStdoutAfterSpoolTransport, bad)),
                 fails_with(kFirstInstall, fmt::format(msg::kFirstInstallStdout, bad, "")),
             }),
  };
}

// Faults in where the row goes and who it claims to be from. For most cases a missing spool and a
// misspelled sender look alike, as both end in not_in_spool; kSelfPerch separates them, since it
// names the spool's path when the file itself is missing. Rows from other senders must not disturb
// the cases that expect no row.
std::vector<Scenario> delivery() {
  const std::string not_in_spool(msg::kMessageNotInSpool);
  const std::string expected_in_spool(msg::kExpectedMessageInSpool);
  return {
      caught("catches_no_spool_written", Fault::kNoSpool,
             {
                 fails_with(kSingleStep, not_in_spool),
                 fails_with(kMultiStep, not_in_spool),
                 fails_with(kFloor, not_in_spool),
                 fails_with(kSelfPerch, fmt::format(msg::kSpoolMissing,
                                                    "{sandbox}/tovinery/test-tovin/spool.db")),
                 fails_with(kReference, std::string(msg::kBodyNotInSpool)),
                 fails_with(kEchoNotSpawned, expected_in_spool),
                 passes(kNoStdout),
             }),
      caught("catches_block_in_psyche_companion", Fault::kBlockInCompanion,
             {
                 fails_with(kEchoNotSpawned, expected_in_spool),
                 passes(kSingleStep),
             }),
      caught("catches_two_version_change_rows", Fault::kTwoVersionChangeRows,
             {
                 fails_with(kFloor, count_failure(msg::kExactlyOneRow, 2, 1)),
                 passes(kSingleStep),
             }),
      accepted("accepts_rows_from_other_senders", Fault::kForeignRows,
               {passes(kFirstInstall), passes(kMalformed), passes(kEqual), passes(kStopHook),
                passes(kSingleStep)}),
      caught("catches_misspelled_sender_tag", Fault::kWrongSenderTag,
             {
                 fails_with(kSingleStep, not_in_spool),
                 fails_with(kMultiStep, not_in_spool),
                 fails_with(kFloor, not_in_spool),
                 fails_with(kSelfPerch, not_in_spool),
                 fails_with(kReference, std::string(msg::kBodyNotInSpool)),
             }),
  };
}

// Faults in the text of the block. Most messages quote the whole block, so stored_block must get
// the same fault, old version and changelog as the case sets up, or the exact comparison fails.
// Where two defects occur together, the expected message fixes the order of the checks: with the
// closing tag missing and a date placeholder left, the missing piece is reported. Likewise a block
// with step counts 1 and 0 gets past the floor check and fails on the zero.
std::vector<Scenario> block_text() {
  return {
      caught("catches_plugin_root_expanded_in_block", Fault::kPluginRootExpanded,
             {
                 fails_with(
                     kReference,
                     missing_piece("<changelog_path>$XAV_PLUGIN_ROOT/CHANGELOG.md</changelog_path>",
                                   Fault::kPluginRootExpanded)),
                 passes(kSingleStep),
             }),
      caught("catches_skip_label_without_quotes", Fault::kSkipUnquoted,
             {fails_with(kReference, missing_piece("\"Skip\"", Fault::kSkipUnquoted))}),
      caught(
          "catches_old_version_and_bts_heading_missing", Fault::kOldAndBtsMissing,
          {
              fails_with(kReference, missing_piece("<old>1.10.9</old>", Fault::kOldAndBtsMissing)),
              fails_with(kSingleStep,
                         fmt::format(msg::kGotBody, stored_block(Fault::kOldAndBtsMissing))),
              fails_with(kSelfPerch,
                         fmt::format(msg::kGotBody, stored_block(Fault::kOldAndBtsMissing))),
          }),
      caught("catches_old_date_placeholder_left", Fault::kOldDateLeft,
             {fails_with(kReference, placeholder_left("{old_date}", Fault::kOldDateLeft))}),
      caught("catches_missing_piece_before_placeholder", Fault::kClosingTagMissingAndNewDateLeft,
             {fails_with(kReference, missing_piece("</xav-version-changelog>",
                                                   Fault::kClosingTagMissingAndNewDateLeft))}),
      caught("catches_step_count_0", Fault::kStepCountUnfloored,
             {
                 fails_with(kFloor, fmt::format(msg::kStepCountFloor,
                                                stored_block(Fault::kStepCountUnfloored, "1.10.9",
                                                             Changelog::kWithoutNewEntry))),
                 passes(kSingleStep),
                 passes(kMultiStep),
             }),
      caught("catches_step_counts_1_and_0", Fault::kStepCounts1And0,
             {
                 fails_with(kFloor, fmt::format(msg::kStepCountZero,
                                                stored_block(Fault::kStepCounts1And0, "1.10.9",
                                                             Changelog::kWithoutNewEntry))),
                 passes(kSingleStep),
             }),
      caught("catches_step_count_including_old_version", Fault::kStepCountIncludesOld,
             {
                 fails_with(kMultiStep,
                            fmt::format(msg::kStepCountFive,
                                        stored_block(Fault::kStepCountIncludesOld, "1.10.5"))),
                 fails_with(kSingleStep,
                            fmt::format(msg::kGotBody, stored_block(Fault::kStepCountIncludesOld))),
                 fails_with(kReference, missing_piece("<step_count>1</step_count>",
                                                      Fault::kStepCountIncludesOld)),
                 passes(kFloor),
             }),
      caught("catches_init_signoff_envelope", Fault::kInitSignoffEnvelope,
             {fails_with(kSelfPerch, fmt::format(msg::kInitSignoffEnvelope,
                                                 stored_block(Fault::kInitSignoffEnvelope)))}),
      caught(
          "catches_init_signoff_envelope_in_capitals", Fault::kInitSignoffEnvelopeCapitals,
          {fails_with(kSelfPerch, fmt::format(msg::kInitSignoffEnvelope,
                                              stored_block(Fault::kInitSignoffEnvelopeCapitals)))}),
  };
}

// Faults in the version file. The two UTF-16 scenarios end in different messages: a byte order
// mark is not valid UTF-8, so that file counts as not created, whereas ASCII text in UTF-16
// without a mark is valid UTF-8 with zero bytes between the letters. That file can be read, but
// "1.10.10" is not found in it, and the message quotes its content.
std::vector<Scenario> sentinel() {
  // The raw string needs the `json` delimiter because the text itself contains a closing
  // parenthesis followed by a quote, which would end a plain R"(...)" literal early.
  const std::string pwned = R"json({"version":"$(echo pwned)"})json";
  return {
      caught("catches_sentinel_written_before_echo_guard", Fault::kSentinelBeforeEchoGuard,
             {
                 fails_with(kEchoGuard, sentinel_changed(msg::kSentinelUnchangedByGuard,
                                                         sentinel_for("1.10.10"))),
                 passes(kSingleStep),
             }),
      caught("catches_upgrade_consumed_without_perch", Fault::kSentinelConsumedWithoutPerch,
             {fails_with(kNoPerch, sentinel_changed(msg::kSentinelUnchangedWithoutPerch,
                                                    sentinel_for("1.10.10")))}),
      caught(
          "catches_equal_sentinel_reformatted", Fault::kEqualSentinelReformatted,
          {fails_with(kEqual, equality_failure(msg::kSentinelUnchanged,
                                               in_debug_form(sentinel_for("1.10.10")),
                                               in_debug_form(reformatted_sentinel("1.10.10"))))}),
      accepted("accepts_equal_sentinel_rewritten_with_same_bytes",
               Fault::kEqualSentinelRewrittenSameBytes, {passes(kEqual)}),
      caught("catches_shell_text_kept_beside_new_version", Fault::kMalformedSentinelKept,
             {fails_with(kMalformed, fmt::format(msg::kGarbageRetained,
                                                 sentinel_keeping_previous("1.10.10", pwned)))}),
      accepted("accepts_unparsable_garbage_kept_beside_new_version", Fault::kUnparsableSentinelKept,
               {passes(kMalformed)}),
      caught("catches_first_install_sentinel_in_utf16", Fault::kFirstInstallUtf16,
             {fails_with(kFirstInstall, fmt::format(msg::kSentinelCreated, "", ""))}),
      caught("catches_first_install_sentinel_in_utf16_without_bom",
             Fault::kFirstInstallUtf16WithoutBom,
             {fails_with(kFirstInstall, fmt::format(msg::kSentinelHoldsCurrent,
                                                    utf16le(sentinel_for("1.10.10"), false)))}),
      caught("catches_sentinel_not_rewritten_after_emission", Fault::kSentinelNotRewritten,
             {
                 fails_with(kSingleStep,
                            fmt::format(msg::kSentinelRewrittenToNew, sentinel_for("1.10.9"))),
                 fails_with(kNoStdout, std::string(kPlainSentinelCheck)),
                 fails_with(kEchoNotSpawned, fmt::format(msg::kSentinelRewrittenOnMismatchPath,
                                                         sentinel_for("1.10.9"))),
             }),
      caught("catches_sentinel_removed_after_emission", Fault::kSentinelRemoved,
             {
                 fails_with(kSingleStep, std::string(msg::kSentinelStillExists)),
                 fails_with(kNoStdout, std::string(kAbsentValue)),
                 fails_with(kEchoNotSpawned, std::string(msg::kSentinelExists)),
             }),
  };
}

// Faults that emit a row where the right number is zero, so each expectation is a found 1 against
// a wanted 0. A first install and a malformed sentinel share one fault, since in both the last
// version is unknown.
std::vector<Scenario> rows_where_none_belong() {
  return {
      caught("catches_row_for_unknown_last_version", Fault::kUnknownSentinelEmits,
             {
                 fails_with(kFirstInstall, count_failure(msg::kFirstInstallRows, 1, 0)),
                 fails_with(kMalformed, count_failure(msg::kMalformedSentinelRow, 1, 0)),
             }),
      caught("catches_row_on_equal_versions", Fault::kEqualEmits,
             {fails_with(kEqual, count_failure(msg::kMatchRow, 1, 0))}),
      caught("catches_stop_hook_active_ignored", Fault::kStopHookIgnored,
             {fails_with(kStopHook, count_failure(msg::kStopHookActiveRow, 1, 0))}),
      caught("catches_echo_commune_guard_ignored", Fault::kEchoGuardIgnored,
             {fails_with(kEchoGuard, count_failure(msg::kGuardRow, 1, 0))}),
      caught("catches_fallback_perch_without_session", Fault::kNoPerchFallback,
             {fails_with(kNoPerch,
                         count_failure(fmt::format(msg::kNoPerchRow, "{sandbox}/tovinery/default"),
                                       1, 0))}),
  };
}

// Faults that leave a .more-done entry behind. File and directory variants expect the same
// message, so the check must react to anything at that path and not just to a regular file.
std::vector<Scenario> echo_commune_marker() {
  // "{sandbox}" reaches fmt as part of an argument, so its braces are not parsed and it stays in
  // the message, to be matched with the case's own sandbox directory. Written into the format
  // string it would be taken for a replacement field.
  const std::string in_companion =
      fmt::format(msg::kMarkerInCompanion, "{sandbox}/tovinery/test-live-psyche/.more-done");
  const std::string in_live =
      fmt::format(msg::kMarkerInPerch, "{sandbox}/tovinery/test-live/.more-done");
  return {
      caught("catches_more_done_in_companion", Fault::kMoreDoneInCompanion,
             {fails_with(kEchoNotSpawned, in_companion)}),
      caught("catches_more_done_directory_in_companion", Fault::kMoreDoneDirectoryInCompanion,
             {fails_with(kEchoNotSpawned, in_companion)}),
      caught("catches_more_done_in_live_perch", Fault::kMoreDoneInLivePerch,
             {fails_with(kEchoNotSpawned, in_live)}),
      caught("catches_more_done_directory_in_live_perch", Fault::kMoreDoneDirectoryInLivePerch,
             {fails_with(kEchoNotSpawned, in_live)}),
  };
}

// Faults of the version_remind command. The pairs of caught and accepted scenarios mark how strict
// a check is: white space inside the rolled-back sentinel fails while a further field passes, and
// empty standard error fails while white space alone is enough to pass.
std::vector<Scenario> version_remind() {
  const auto refusal = [](Fault fault) { return refusal_text(fault, kNotASemver); };
  // The exit code check of kNonSemver carries the standard error text in its message, so both have
  // to be predicted. A refusal with code 2 compares "2" with "1"; a command that accepts anything
  // has empty standard error and compares "0" with "1".
  const auto exit_code_failure = [](std::string_view stderr_text, int found) {
    return count_failure(fmt::format(msg::kNonSemverExit, stderr_text), found, 1);
  };
  return {
      caught("catches_refusal_with_exit_2", Fault::kRemindRefusalExit2,
             {fails_with(kNonSemver, exit_code_failure(refusal(Fault::kRemindRefusalExit2), 2))}),
      accepted("accepts_semver_in_mixed_case", Fault::kRemindSemverMixedCase, {passes(kNonSemver)}),
      caught("catches_refusal_not_mentioning_semver", Fault::kRemindRefusalWithoutSemver,
             {fails_with(kNonSemver, fmt::format(msg::kNonSemverStderr,
                                                 refusal(Fault::kRemindRefusalWithoutSemver)))}),
      caught("catches_empty_sentinel_left_on_refusal", Fault::kRemindRefusalLeavesEmptySentinel,
             {fails_with(kNonSemver, std::string(msg::kNonSemverSentinel))}),
      caught("catches_non_semver_accepted", Fault::kRemindAcceptsAnything,
             {fails_with(kNonSemver, exit_code_failure("", 0))}),
      caught("catches_rollback_written_with_white_space", Fault::kRemindSpacedSentinel,
             {fails_with(kRollback, fmt::format(msg::kRolledBack, spaced_sentinel("1.10.9")))}),
      accepted("accepts_rollback_with_further_field", Fault::kRemindExtraField,
               {passes(kRollback)}),
      caught("catches_rollback_not_written", Fault::kRemindNotWritten,
             {fails_with(kRollback, fmt::format(msg::kRolledBack, sentinel_for("1.10.10")))}),
      caught("catches_missing_argument_exit_0", Fault::kMissingArgExits0,
             {fails_with(kMissingArg,
                         fmt::format(msg::kMissingArgExit, "ExitStatus(ExitStatus(0))"))}),
      accepted("accepts_missing_argument_with_white_space_stderr",
               Fault::kMissingArgWhiteSpaceStderr, {passes(kMissingArg)}),
      caught("catches_missing_argument_with_empty_stderr", Fault::kMissingArgSilent,
             {fails_with(kMissingArg, std::string(msg::kMissingArgStderr))}),
  };
}

// Children that flood, ignore their input, die by a signal or are not there at all, and the one
// run with an empty TMPDIR. A killed child has no exit code, which is why kNonSemver is expected
// to compare -1 with 1 there, with the refusal text already on standard error.
std::vector<Scenario> hostile_children() {
  const std::string killed = killed_status(SIGKILL);
  Scenario missing = every_case("catches_missing_executable", Kind::kFaultCaught, Fault::kNone,
                                fails_starting_with("", std::string(support::kTovinNotBuilt)));
  missing.launch = Launch::kMissingExecutable;
  Scenario empty_tmpdir =
      every_case("accepts_tmpdir_set_but_empty", Kind::kNoFault, Fault::kNone, passes(""));
  empty_tmpdir.temp_root = TempRoot::kSetButEmpty;
  return {
      accepted("accepts_megabytes_on_stderr_before_stdout", Fault::kStderrFlood,
               {passes(kSingleStep), passes(kFirstInstall), passes(kNonSemver)}),
      caught("catches_exit_without_reading_payload", Fault::kPayloadNotRead,
             {
                 fails_with(kSingleStep, std::string(msg::kMessageNotInSpool)),
                 passes(kStopHook),
             }),
      caught("catches_child_killed_by_signal", Fault::kKilledBySignal,
             {
                 fails_with(kSingleStep, fmt::format(msg::kExitNonZero, killed)),
                 fails_with(kReference, fmt::format(msg::kTovinExitNonZero, killed, "")),
                 fails_with(kSelfPerch, std::string(kPlainExitCheck)),
                 // Usage on standard error, then the crash: no refusal.
                 fails_with(kMissingArg, fmt::format(msg::kMissingArgKilled, killed)),
                 fails_with(
                     kNonSemver,
                     count_failure(fmt::format(msg::kNonSemverExit,
                                               refusal_text(Fault::kKilledBySignal, kNotASemver)),
                                   -1, 1)),
             }),
      std::move(missing),
      std::move(empty_tmpdir),
  };
}

// One scenario for each ReferenceCopy value. A copy padded at both ends counts as equal and must
// bring no note, a changed word brings the differs note, and an absent or undecodable copy brings
// the missing note.
std::vector<Scenario> reference_copies() {
  return {
      reference_copy("accepts_reference_copy_padded_with_white_space",
                     ReferenceCopy::kPaddedWithWhiteSpace, {}, {"NOTE:"}),
      reference_copy("accepts_reference_copy_changed_inside", ReferenceCopy::kChangedInside,
                     {differs_note()}, {missing_note()}),
      reference_copy("accepts_reference_copy_absent", ReferenceCopy::kAbsent, {missing_note()},
                     {differs_note()}),
      reference_copy("accepts_reference_copy_not_utf8", ReferenceCopy::kNotUtf8, {missing_note()},
                     {differs_note()}),
  };
}

// Known limits of the cases, written as expectations that pass. Those run through every_case claim
// that no case at all notices the fault; the others list the cases closest to it.
std::vector<Scenario> gaps() {
  return {
      // Every case uses one sandbox as both home and plugin root.
      every_case("misses_home_and_plugin_root_swapped", Kind::kFaultUnseen,
                 Fault::kHomeAndPluginRootSwapped, passes("")),
      // Only the live perch's newest row is read; no case counts rows in the other perches.
      unseen("misses_block_also_in_companion", Fault::kBlockAlsoInCompanion,
             {passes(kEchoNotSpawned)}),
      // No case stores a version newer than the running one.
      every_case("misses_notice_on_downgrade", Kind::kFaultUnseen, Fault::kDowngradeAnnounced,
                 passes("")),
      // After an emission the sentinel is only searched for the new version, not parsed.
      unseen("misses_sentinel_rewritten_as_plain_text", Fault::kSentinelPlainText,
             {passes(kSingleStep), passes(kNoStdout), passes(kEchoNotSpawned)}),
      // Only a kill, a failed write or an obstacle in a contract path shows these (they are there
      // for tovin_resilience); on the calm path the stand-in must still pass.
      unseen("misses_sentinel_written_before_row", Fault::kSentinelBeforeRow,
             {passes(kSingleStep), passes(kSelfPerch)}),
      unseen("misses_blocking_read", Fault::kBlockingRead,
             {passes(kSingleStep), passes(kMalformed), passes(kFirstInstall)}),
      unseen("misses_insert_retried_unchecked", Fault::kInsertRetried,
             {passes(kSingleStep), passes(kFloor)}),
      unseen("misses_home_lock_skipped", Fault::kHomeLockSkipped,
             {passes(kSingleStep), passes(kFloor)}),
      unseen("misses_fifo_waited_on", Fault::kFifoWaitedOn,
             {passes(kSingleStep), passes(kMalformed), passes(kFirstInstall)}),
      unseen("misses_home_lock_skipped_behind_a_flood", Fault::kStderrFloodWithoutLock,
             {passes(kSingleStep), passes(kFloor)}),
  };
}

// Puts the groups together in a fixed order. The order matters to callers: main in
// version_changelog_faults.cc registers a case under a row number and looks the scenario up again
// by that number.
std::vector<Scenario> build_table() {
  std::vector<Scenario> table;
  // The baseline comes first: with no fault, every case must pass. If this one fails, the failures
  // expected further down say little about the faults they are named after.
  table.push_back(
      every_case("accepts_faithful_stand_in", Kind::kNoFault, Fault::kNone, passes("")));
  // `group` is a copy on purpose. The elements of a braced list are const, so binding by reference
  // would make the scenarios const too, and the inner loop could neither bind Scenario& nor move
  // from them.
  for (auto group :
       {exit_and_stdout(), delivery(), block_text(), sentinel(), rows_where_none_belong(),
        echo_commune_marker(), version_remind(), hostile_children(), reference_copies(), gaps()}) {
    for (Scenario& scenario : group) {
      // Leaves the scenario in `group` moved-from, which does no harm as the copy is dropped at
      // the end of this pass.
      table.push_back(std::move(scenario));
    }
  }
  return table;
}

}  // namespace

// The name is copied into the expectation, so the view need not outlive the call. The message
// stays empty because a passing case has none to compare.
CaseExpectation passes(std::string_view case_name) {
  return CaseExpectation{std::string(case_name), Outcome::kPasses, {}};
}

// Compares the whole message, so a case that fails through a different check than the intended one
// does not satisfy the scenario.
CaseExpectation fails_with(std::string_view case_name, std::string message) {
  return CaseExpectation{std::string(case_name), Outcome::kFailsWith, std::move(message)};
}

// For messages whose tail is not predicted, such as the one for a program that has not been built.
CaseExpectation fails_starting_with(std::string_view case_name, std::string message) {
  return CaseExpectation{std::string(case_name), Outcome::kFailsStartingWith, std::move(message)};
}

// Built on the first call and then kept unchanged until the program ends. main relies on both: the
// harness cases hold views of the scenario names, and a row number must mean the same scenario at
// registration and when the case runs. Initialisation of a local static is thread-safe in C++11
// and later.
const std::vector<Scenario>& fault_scenarios() {
  static const std::vector<Scenario> table = build_table();
  return table;
}

}  // namespace faults
