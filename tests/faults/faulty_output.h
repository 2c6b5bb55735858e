// What the stand-in writes when it commits a fault: the tampered block, the odd sentinels and the
// texts on its output streams. The scenario table expects exactly these bytes back in the test
// program's failure messages, so both sides take them from here.
#ifndef TESTS_FAULTS_FAULTY_OUTPUT_H_
#define TESTS_FAULTS_FAULTY_OUTPUT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/faults/fault.h"
#include "tovin/notice_block.h"
#include "tovin/reference/changelog_text.h"
#include "tovin/semver.h"

namespace faults {

// Number of distinct changelog versions v with `old_version` < v <= `new_version`, with no floor.
std::uint64_t raw_step_count(const std::vector<tovin::changelog::Entry>& entries,
                             const tovin::semver::Version& old_version,
                             const tovin::semver::Version& new_version);

// The block's fields as the faulty program fills them (step count, dates).
tovin::notice_block::BlockFields tampered_fields(
    Fault fault, tovin::notice_block::BlockFields fields,
    const std::vector<tovin::changelog::Entry>& entries, const tovin::semver::Version& old_version,
    const tovin::semver::Version& new_version);

// The rendered block as the faulty program stores it; `plugin_root` is the path a program that
// expands the host variable would put in its place.
std::string tampered_block(Fault fault, std::string block, std::string_view plugin_root);

// The whole block the faulty program stores for an upgrade.
std::string faulty_block(Fault fault, const tovin::semver::Version& old_version,
                         const tovin::semver::Version& new_version,
                         const std::vector<tovin::changelog::Entry>& entries,
                         std::string_view plugin_root);

// A sentinel that records `running` but keeps the unreadable `previous` text beside it.
std::string sentinel_keeping_previous(std::string_view running, std::string_view previous);

// `ascii` as UTF-16 little-endian, optionally behind a byte-order mark.
std::string utf16le(std::string_view ascii, bool with_byte_order_mark);

// {"version": "<version>"} followed by a line end: the equal sentinel reformatted.
std::string reformatted_sentinel(std::string_view version);
// {"version": "<version>"}: white space between the colon and the value.
std::string spaced_sentinel(std::string_view version);
// {"version":"<version>","set_by":"version-remind"}: a further field beside the version pair.
std::string sentinel_with_extra_field(std::string_view version);
// The bare version and a line end, no JSON at all.
std::string plain_text_sentinel(std::string_view version);
// {"version":"<text>"} for any text, escaped as JSON: what a program that skips validation writes.
std::string unchecked_sentinel(std::string_view text);

// tovin's refusal of a version, as the fault words it.
std::string tampered_refusal(Fault fault, std::string refusal);
// What `version-remind` writes on standard error when it refuses `argument`.
std::string refusal_text(Fault fault, std::string_view argument);
// What `version-remind` writes on standard error when its argument is missing, given what tovin
// writes there (`usage`).
std::string missing_argument_text(Fault fault, std::string usage);

// What hook-idle writes on standard output (empty for most faults).
std::string_view hook_idle_stdout(Fault fault);

// The sender tag of rows that are not version-change rows.
inline constexpr std::string_view kForeignSender = "echo-commune";
// The tag a careless program uses for its version-change rows.
inline constexpr std::string_view kMisspelledSender = "version_change";
// The perch a program without a session perch falls back to.
inline constexpr std::string_view kFallbackPerchName = "default";

}  // namespace faults

#endif  // TESTS_FAULTS_FAULTY_OUTPUT_H_
