/*
 * Pins down the UTF-8 helpers: which byte sequences count as well formed and how long they are,
 * what one of them decodes to, and how many replacement characters lossy conversion emits for
 * broken input.
 */
#include "harness/utf8.h"

#include <string_view>

#include "harness/harness.h"
#include "harness/tests/unit_test_registry.h"

namespace harness {
namespace {

void sequence_lengths_follow_the_well_formed_table() {
  struct Case {
    std::string_view bytes;
    std::size_t length;
  };
  // The zero rows sit just outside the allowed ranges: ED A0 80 would decode to U+D800, F4 90 80
  // 80 to U+110000, and E0 80 AF to the same '/' as C0 AF.
  constexpr Case kCases[] = {
      {"a", 1},
      {"\xC3\xA9", 2},          // é
      {"\xE2\x82\xAC", 3},      // €
      {"\xF0\x9F\x98\x80", 4},  // emoji
      {"\x80", 0},              // stray continuation byte
      {"\xC0\xAF", 0},          // overlong '/'
      {"\xE0\x80\xAF", 0},      // overlong, three bytes
      {"\xED\xA0\x80", 0},      // surrogate
      {"\xF4\x90\x80\x80", 0},  // beyond U+10FFFF
      {"\xE2\x82", 0},          // cut short
      {"\xFF", 0},
  };
  for (const Case& c : kCases) {
    HARNESS_CHECK_EQ(utf8_sequence_length(c.bytes, 0), c.length, "length of {}",
                     debug_quote(c.bytes));
  }
  HARNESS_CHECK_EQ(static_cast<unsigned>(utf8_decode("\xE2\x82\xAC")), 0x20ACu, "euro sign");
}

void lossy_decoding_replaces_each_maximal_bad_subpart_once() {
  // Valid multi-byte text must come back byte for byte.
  HARNESS_CHECK_EQ(utf8_lossy("ok \xC3\xA9"), std::string("ok \xC3\xA9"), "valid text unchanged");
  // "\xE2\x82" is one truncated sequence: one replacement, then the 'x'.
  HARNESS_CHECK_EQ(utf8_lossy("\xE2\x82x"), std::string("\xEF\xBF\xBDx"), "truncated sequence");
  // A continuation byte cannot begin a sequence, so each 0x80 is a bad subpart of length 1 and the
  // two are not merged into one replacement.
  HARNESS_CHECK_EQ(utf8_lossy("\x80\x80"), std::string("\xEF\xBF\xBD\xEF\xBF\xBD"),
                   "two stray bytes");
}

constexpr TestCase kCases[] = {
    make_case("utf8::sequence_lengths_follow_the_well_formed_table",
              sequence_lengths_follow_the_well_formed_table),
    make_case("utf8::lossy_decoding_replaces_each_maximal_bad_subpart_once",
              lossy_decoding_replaces_each_maximal_bad_subpart_once),
};

}  // namespace

std::span<const TestCase> testing::utf8_cases() {
  return kCases;
}

}  // namespace harness
