// The version-change block: the message left in the session's spool after a plugin upgrade.
#ifndef TOVIN_NOTICE_BLOCK_H_
#define TOVIN_NOTICE_BLOCK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tovin/changelog.h"
#include "tovin/semver.h"

namespace tovin::notice_block {

// Sender tag of version-change rows in a spool.
inline constexpr std::string_view kFromId = "version-change";

struct BlockFields {
  std::string old_version;
  std::string new_version;
  std::uint64_t step_count = 1;
  std::string old_date;
  std::string new_date;
};

// Renders the block template with the given fields.
std::string render(const BlockFields& fields);

// The fields for an upgrade from `old_version` to `new_version` as the changelog's whole list of
// entries describes it (changelog_text.h: tests and the fault stand-in).
BlockFields fields_for(const semver::Version& old_version, const semver::Version& new_version,
                       const std::vector<changelog::Entry>& entries);

// The same, from the changelog's summary for that upgrade: what tovin runs.
BlockFields fields_for(const semver::Version& old_version, const semver::Version& new_version,
                       const changelog::Summary& summary);

// What every rendered block must hold, for the checks that judge one (tovin's unit test and fuzz
// target): its frame, each field in its tag, the changelog's place, the three choices offered and
// the words of the instructions around them.
std::vector<std::string> required_pieces(const BlockFields& fields);

// The template's placeholders; a rendered block keeps none of them.
inline constexpr std::string_view kPlaceholders[] = {"{old}", "{new}", "{step_count}", "{old_date}",
                                                     "{new_date}"};

}  // namespace tovin::notice_block

#endif  // TOVIN_NOTICE_BLOCK_H_
