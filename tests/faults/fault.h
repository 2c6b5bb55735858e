// The faults the stand-in `faulty_tovin` can be told to commit, one per run, each a way a real
// `tovin` could go wrong. The test program is held to catching every one of them.
#ifndef TESTS_FAULTS_FAULT_H_
#define TESTS_FAULTS_FAULT_H_

#include <optional>
#include <span>
#include <string_view>

namespace faults {

// The stand-in reads its fault from this variable; unset or empty means no fault.
inline constexpr const char* kFaultVariable = "FAULTY_TOVIN_FAULT";
// When set, the stand-in creates this file before anything else, so a run can prove whether it
// was started at all.
inline constexpr const char* kStartRecordVariable = "FAULTY_TOVIN_START_RECORD";
// When set, the stand-in appends a line to this file for itself ("stand-in PID HOME") and for each
// process it leaves behind ("grandchild PID"), so a test can see where they ran and that they end.
inline constexpr const char* kRunRecordVariable = "FAULTY_TOVIN_RUN_RECORD";

enum class Fault {
  kNone,

  // Exit status and standard output of hook-idle.
  kHookIdleExits1,
  kStdoutVisible,
  kStdoutWhiteSpace,

  // Where the block goes, and how often.
  kNoSpool,
  kBlockInCompanion,
  kTwoVersionChangeRows,
  kForeignRows,
  kWrongSenderTag,

  // The block's text.
  kPluginRootExpanded,
  kSkipUnquoted,
  kOldAndBtsMissing,
  kOldDateLeft,
  kClosingTagMissingAndNewDateLeft,
  kStepCountUnfloored,
  kStepCounts1And0,
  kStepCountIncludesOld,
  kInitSignoffEnvelope,
  kInitSignoffEnvelopeCapitals,

  // The sentinel around hook-idle.
  kSentinelBeforeEchoGuard,
  kSentinelConsumedWithoutPerch,
  kEqualSentinelReformatted,
  kEqualSentinelRewrittenSameBytes,
  kMalformedSentinelKept,
  kUnparsableSentinelKept,
  kFirstInstallUtf16,
  kFirstInstallUtf16WithoutBom,
  kSentinelNotRewritten,
  kSentinelRemoved,

  // Rows where there must be none.
  kUnknownSentinelEmits,
  kEqualEmits,
  kStopHookIgnored,
  kEchoGuardIgnored,
  kNoPerchFallback,

  // The echo-commune marker after an emission.
  kMoreDoneInCompanion,
  kMoreDoneInLivePerch,
  kMoreDoneDirectoryInLivePerch,
  kMoreDoneDirectoryInCompanion,

  // version-remind.
  kRemindRefusalExit2,
  kRemindSemverMixedCase,
  kRemindRefusalWithoutSemver,
  kRemindRefusalLeavesEmptySentinel,
  kRemindAcceptsAnything,
  kRemindSpacedSentinel,
  kRemindExtraField,
  kRemindNotWritten,
  kMissingArgExits0,
  kMissingArgWhiteSpaceStderr,
  kMissingArgSilent,

  // Hostile children.
  kStderrFlood,
  kPayloadNotRead,
  kInvalidUtf8Stdout,
  kKilledBySignal,
  kHangs,                  // sleeps for ever before doing anything
  kGrandchildHoldsStdout,  // leaves a sleeping process behind that holds its standard output

  // Faults the cases have no means to see.
  kHomeAndPluginRootSwapped,
  kBlockAlsoInCompanion,
  kSentinelPlainText,
  kDowngradeAnnounced,

  // Faults only a harsher world shows (kills, full disks, obstacles in a contract path).
  kSentinelBeforeRow,  // the sentinel records the new version before the row is inserted
  kBlockingRead,       // contract files are opened without O_NONBLOCK and read to their end
  kInsertRetried,      // a notice an earlier run left half-done is inserted again, unchecked
  kHomeLockSkipped,    // runs without the home lock, so runs at once may each give the notice
  kFifoWaitedOn,       // a contract file that is a FIFO is waited on for 30 s before it is read
  kStderrFloodWithoutLock,  // floods stderr before its work, then works without the home lock
};

struct FaultName {
  Fault fault;
  std::string_view name;
};

// Every fault with the name the variable carries.
std::span<const FaultName> all_faults();

std::string_view fault_name(Fault fault);
std::optional<Fault> fault_named(std::string_view name);

}  // namespace faults

#endif  // TESTS_FAULTS_FAULT_H_
