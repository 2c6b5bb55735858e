// A cheap look at how deeply a JSON text nests, for the documents whose own format bounds it (the
// hook payload, the notice intent): deeper nesting there says the text is not what it claims to be.
// The JSON reader itself reads any depth, at one bit per open level.
#ifndef TOVIN_JSON_NESTING_H_
#define TOVIN_JSON_NESTING_H_

#include <cstddef>
#include <string_view>

namespace tovin {

// Deeper than any payload or record tovin reads, far shallower than what costs memory.
inline constexpr std::size_t kMaxJsonNesting = 64;

// True when arrays and objects in `text` open more than `limit` levels deep at some point. Brackets
// inside strings do not count. Malformed text is measured as far as it goes; the parser judges it.
bool json_nests_deeper_than(std::string_view text, std::size_t limit = kMaxJsonNesting);

}  // namespace tovin

#endif  // TOVIN_JSON_NESTING_H_
