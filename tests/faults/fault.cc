/*
 * Translates between faults and the names that select them, with one constant table serving both
 * directions. Each lookup scans the table from the top and takes the first match, so a fault or a
 * name that appeared twice would be found only at its first row. The table has static storage,
 * which keeps the spans and views handed out valid for the whole run.
 */
#include "tests/faults/fault.h"

#include <array>

namespace faults {
namespace {

// The array's size is deduced from its rows, so a new row needs no count changed. The compiler
// does not tie the rows to the enum either: an enumerator added without a row still builds, but
// fault_name then answers "unnamed" for it and no text selects it.
constexpr std::array kFaults = {
    FaultName{Fault::kNone, "none"},
    FaultName{Fault::kHookIdleExits1, "hook-idle-exits-1"},
    FaultName{Fault::kStdoutVisible, "stdout-visible"},
    FaultName{Fault::kStdoutWhiteSpace, "stdout-white-space"},
    FaultName{Fault::kNoSpool, "no-spool"},
    FaultName{Fault::kBlockInCompanion, "block-in-companion"},
    FaultName{Fault::kTwoVersionChangeRows, "two-version-change-rows"},
    FaultName{Fault::kForeignRows, "foreign-rows"},
    FaultName{Fault::kWrongSenderTag, "wrong-sender-tag"},
    FaultName{Fault::kPluginRootExpanded, "plugin-root-expanded"},
    FaultName{Fault::kSkipUnquoted, "skip-unquoted"},
    FaultName{Fault::kOldAndBtsMissing, "old-and-bts-missing"},
    FaultName{Fault::kOldDateLeft, "old-date-left"},
    FaultName{Fault::kClosingTagMissingAndNewDateLeft, "closing-tag-missing-and-new-date-left"},
    FaultName{Fault::kStepCountUnfloored, "step-count-unfloored"},
    FaultName{Fault::kStepCounts1And0, "step-counts-1-and-0"},
    FaultName{Fault::kStepCountIncludesOld, "step-count-includes-old"},
    FaultName{Fault::kInitSignoffEnvelope, "init-signoff-envelope"},
    FaultName{Fault::kInitSignoffEnvelopeCapitals, "init-signoff-envelope-capitals"},
    FaultName{Fault::kSentinelBeforeEchoGuard, "sentinel-before-echo-guard"},
    FaultName{Fault::kSentinelConsumedWithoutPerch, "sentinel-consumed-without-perch"},
    FaultName{Fault::kEqualSentinelReformatted, "equal-sentinel-reformatted"},
    FaultName{Fault::kEqualSentinelRewrittenSameBytes, "equal-sentinel-rewritten-same-bytes"},
    FaultName{Fault::kMalformedSentinelKept, "malformed-sentinel-kept"},
    FaultName{Fault::kUnparsableSentinelKept, "unparsable-sentinel-kept"},
    FaultName{Fault::kFirstInstallUtf16, "first-install-utf16"},
    FaultName{Fault::kFirstInstallUtf16WithoutBom, "first-install-utf16-without-bom"},
    FaultName{Fault::kSentinelNotRewritten, "sentinel-not-rewritten"},
    FaultName{Fault::kSentinelRemoved, "sentinel-removed"},
    FaultName{Fault::kUnknownSentinelEmits, "unknown-sentinel-emits"},
    FaultName{Fault::kEqualEmits, "equal-emits"},
    FaultName{Fault::kStopHookIgnored, "stop-hook-ignored"},
    FaultName{Fault::kEchoGuardIgnored, "echo-guard-ignored"},
    FaultName{Fault::kNoPerchFallback, "no-perch-fallback"},
    FaultName{Fault::kMoreDoneInCompanion, "more-done-in-companion"},
    FaultName{Fault::kMoreDoneInLivePerch, "more-done-in-live-perch"},
    FaultName{Fault::kMoreDoneDirectoryInLivePerch, "more-done-directory-in-live-perch"},
    FaultName{Fault::kMoreDoneDirectoryInCompanion, "more-done-directory-in-companion"},
    FaultName{Fault::kRemindRefusalExit2, "remind-refusal-exit-2"},
    FaultName{Fault::kRemindSemverMixedCase, "remind-semver-mixed-case"},
    FaultName{Fault::kRemindRefusalWithoutSemver, "remind-refusal-without-semver"},
    FaultName{Fault::kRemindRefusalLeavesEmptySentinel, "remind-refusal-leaves-empty-sentinel"},
    FaultName{Fault::kRemindAcceptsAnything, "remind-accepts-anything"},
    FaultName{Fault::kRemindSpacedSentinel, "remind-spaced-sentinel"},
    FaultName{Fault::kRemindExtraField, "remind-extra-field"},
    FaultName{Fault::kRemindNotWritten, "remind-not-written"},
    FaultName{Fault::kMissingArgExits0, "missing-arg-exits-0"},
    FaultName{Fault::kMissingArgWhiteSpaceStderr, "missing-arg-white-space-stderr"},
    FaultName{Fault::kMissingArgSilent, "missing-arg-silent"},
    FaultName{Fault::kStderrFlood, "stderr-flood"},
    FaultName{Fault::kPayloadNotRead, "payload-not-read"},
    FaultName{Fault::kInvalidUtf8Stdout, "invalid-utf8-stdout"},
    FaultName{Fault::kKilledBySignal, "killed-by-signal"},
    FaultName{Fault::kHangs, "hangs"},
    FaultName{Fault::kGrandchildHoldsStdout, "grandchild-holds-stdout"},
    FaultName{Fault::kHomeAndPluginRootSwapped, "home-and-plugin-root-swapped"},
    FaultName{Fault::kBlockAlsoInCompanion, "block-also-in-companion"},
    FaultName{Fault::kSentinelPlainText, "sentinel-plain-text"},
    FaultName{Fault::kDowngradeAnnounced, "downgrade-announced"},
    FaultName{Fault::kSentinelBeforeRow, "sentinel-before-row"},
    FaultName{Fault::kBlockingRead, "blocking-read"},
    FaultName{Fault::kInsertRetried, "insert-retried"},
    FaultName{Fault::kHomeLockSkipped, "home-lock-skipped"},
    FaultName{Fault::kFifoWaitedOn, "fifo-waited-on"},
    FaultName{Fault::kStderrFloodWithoutLock, "stderr-flood-without-lock"},
};

}  // namespace

// The span starts with the kNone row, so a caller that wants only runs with something wrong has to
// pass over it.
std::span<const FaultName> all_faults() {
  return kFaults;
}

// The returned view points at a string literal and may be kept without a copy.
std::string_view fault_name(Fault fault) {
  for (const FaultName& entry : kFaults) {
    if (entry.fault == fault) {
      return entry.name;
    }
  }
  // No row carries this text, so it does not survive a round trip: fault_named("unnamed") gives
  // nullopt.
  return "unnamed";
}

// The comparison is exact, case and hyphens included: "hangs" gives kHangs, while "Hangs" gives
// nullopt.
std::optional<Fault> fault_named(std::string_view name) {
  for (const FaultName& entry : kFaults) {
    if (entry.name == name) {
      return entry.fault;
    }
  }
  // An unknown name is kept apart from the absence of a fault: "none" gives an optional holding
  // kNone, a misspelled name gives an empty one. A caller must test the optional before using it,
  // or a typing mistake would pass for a run without a fault.
  return std::nullopt;
}

}  // namespace faults
