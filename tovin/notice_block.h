// The version-change block: the message left in the session's spool after a plugin upgrade.
#ifndef TOVIN_NOTICE_BLOCK_H_
#define TOVIN_NOTICE_BLOCK_H_

#include <cstdint>
#include <string>
#include <string_view>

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

// The fields for an upgrade from `old_version` to `new_version`, from the changelog's summary for
// that upgrade.
BlockFields fields_for(const semver::Version& old_version, const semver::Version& new_version,
                       const changelog::Summary& summary);

}  // namespace tovin::notice_block

#endif  // TOVIN_NOTICE_BLOCK_H_
