/*
 * Works out, from a full list of changelog entries, the fields a version-change block should show,
 * and spells out the exact strings a block with those fields must contain.
 */
#include "tovin/reference/block_pieces.h"

#include <fmt/format.h>

#include "tovin/reference/changelog_text.h"

namespace tovin::notice_block {

BlockFields fields_for(const semver::Version& old_version, const semver::Version& new_version,
                       const std::vector<changelog::Entry>& entries) {
  return fields_for(old_version, new_version,
                    changelog::summarize(entries, old_version, new_version));
}

std::vector<std::string> required_pieces(const BlockFields& fields) {
  // Field values are wrapped in their tags, so a step count of 3 must appear as
  // `<step_count>3</step_count>` and a stray 3 elsewhere does not count.
  return {
      "<xav-version-changelog>",
      "</xav-version-changelog>",
      fmt::format("<old>{}</old>", fields.old_version),
      fmt::format("<new>{}</new>", fields.new_version),
      fmt::format("<step_count>{}</step_count>", fields.step_count),
      fmt::format("<old_date>{}</old_date>", fields.old_date),
      fmt::format("<new_date>{}</new_date>", fields.new_date),
      "<changelog_path>$XAV_PLUGIN_ROOT/CHANGELOG.md</changelog_path>",
      R"("Yes, full changelog")",
      R"("Yes, highlights only")",
      R"("Skip")",
      "read $XAV_PLUGIN_ROOT/CHANGELOG.md",
      "### BTS",
      "behind-the-scenes",
  };
}

}  // namespace tovin::notice_block
