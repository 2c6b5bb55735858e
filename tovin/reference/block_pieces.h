// What a rendered version-change block is judged by: the fields a changelog's whole list of
// entries gives for an upgrade, the pieces every block must hold and the placeholders none may
// keep. Never part of tovin: its unit tests, fuzz targets and fault stand-in hold blocks to these.
#ifndef TOVIN_REFERENCE_BLOCK_PIECES_H_
#define TOVIN_REFERENCE_BLOCK_PIECES_H_

#include <string>
#include <string_view>
#include <vector>

#include "tovin/changelog.h"
#include "tovin/notice_block.h"
#include "tovin/semver.h"

namespace tovin::notice_block {

// The fields for an upgrade from `old_version` to `new_version` as the changelog's whole list of
// entries (reference/changelog_text.h) describes it.
BlockFields fields_for(const semver::Version& old_version, const semver::Version& new_version,
                       const std::vector<changelog::Entry>& entries);

// What every block rendered from `fields` must hold: its frame, each field in its tag, the
// changelog's place, the three choices offered and the words of the instructions around them.
std::vector<std::string> required_pieces(const BlockFields& fields);

// The template's placeholders; a rendered block keeps none of them.
inline constexpr std::string_view kPlaceholders[] = {"{old}", "{new}", "{step_count}", "{old_date}",
                                                     "{new_date}"};

}  // namespace tovin::notice_block

#endif  // TOVIN_REFERENCE_BLOCK_PIECES_H_
