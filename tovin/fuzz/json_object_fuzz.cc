// The streaming JSON member reader: whatever the bytes and however they are cut into pieces, it
// gives the full parser's answer. The first input byte seeds the cuts and the cap on one member's
// kept value; the rest is the document.
#include <cstdint>
#include <string_view>

#include "testkit/fuzz_target.h"
#include "tovin/json_object.h"
#include "tovin/json_object_full_parse.h"

namespace json_object_fuzz {

FUZZ_TARGET(json_object_fuzz) {
  if (size == 0) {
    return 0;
  }
  using tovin::json_object::Wanted;
  std::uint32_t seed = data[0] | 1U;
  const std::string_view text = testkit::fuzz::as_text(data + 1, size - 1);
  const Wanted wanted[] = {{"session_id"}, {"version", seed % 8}, {"stop_hook_active"}};

  const tovin::json_object::Reading expected = tovin::json_object::full_parse(text, wanted);
  FUZZ_CHECK(tovin::json_object::read_members(text, wanted) == expected);

  tovin::json_object::MemberReader reader(wanted);
  for (std::size_t at = 0; at < text.size();) {
    seed = seed * 1103515245U + 12345U;
    const std::size_t piece = 1 + (seed >> 16) % 17;
    reader.feed(text.substr(at, piece));
    at += piece;
  }
  FUZZ_CHECK(reader.finish() == expected);
  return 0;
}

}  // namespace json_object_fuzz
