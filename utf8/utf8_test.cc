#include "utf8/utf8.h"

#include <array>
#include <string>
#include <string_view>

#include "harness/harness.h"
#include "utf8/json_escape.h"

namespace utf8 {
namespace {

using harness::debug_quote;

HARNESS_CASE_SCOPE(utf8);

HARNESS_CASE(sequence_lengths_follow_the_well_formed_table) {
  struct Case {
    std::string_view bytes;
    std::size_t length;
  };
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
    HARNESS_CHECK_EQ(sequence_length(c.bytes, 0), c.length, "length of {}", debug_quote(c.bytes));
  }
  HARNESS_CHECK_EQ(static_cast<unsigned>(decode("\xE2\x82\xAC")), 0x20ACu, "euro sign");
}

// Each row on both sides of a border the validator must draw: the last or first well-formed
// sequence next to the first ill-formed one. The lossy form of an ill-formed row is the number of
// U+FFFD that the maximal-subpart rule gives.
HARNESS_CASE(validity_holds_at_every_border) {
  struct Row {
    std::string_view what;
    std::string_view bytes;
    bool valid;
    int replacements;  // U+FFFD in the lossy form when not valid
  };
  const std::array rows = {
      // Surrogates, U+D800-U+DFFF, and their neighbours.
      Row{"U+D7FF, last before the surrogates", "\xED\x9F\xBF", true, 0},
      Row{"U+D800, first surrogate", "\xED\xA0\x80", false, 3},
      Row{"U+DBFF/U+DC00, a surrogate pair spelled in UTF-8", "\xED\xAF\xBF\xED\xB0\x80", false, 6},
      Row{"U+DFFF, last surrogate", "\xED\xBF\xBF", false, 3},
      Row{"U+E000, first after the surrogates", "\xEE\x80\x80", true, 0},
      // Past U+10FFFF.
      Row{"U+10FFFF, the last code point", "\xF4\x8F\xBF\xBF", true, 0},
      Row{"U+110000", "\xF4\x90\x80\x80", false, 4},
      Row{"lead F5 (U+140000 and up)", "\xF5\x80\x80\x80", false, 4},
      Row{"lead F7", "\xF7\xBF\xBF\xBF", false, 4},
      Row{"five-byte form", "\xF8\x88\x80\x80\x80", false, 5},
      Row{"six-byte form", "\xFC\x84\x80\x80\x80\x80", false, 6},
      // Overlong forms of every length, and the shortest well-formed form beside each.
      Row{"U+0000 in two bytes", "\xC0\x80", false, 2},
      Row{"U+007F in two bytes (lead C1)", "\xC1\xBF", false, 2},
      Row{"U+0080, the first two-byte form", "\xC2\x80", true, 0},
      Row{"U+0000 in three bytes", "\xE0\x80\x80", false, 3},
      Row{"U+07FF in three bytes", "\xE0\x9F\xBF", false, 3},
      Row{"U+0800, the first three-byte form", "\xE0\xA0\x80", true, 0},
      Row{"U+0000 in four bytes", "\xF0\x80\x80\x80", false, 4},
      Row{"U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", false, 4},
      Row{"U+10000, the first four-byte form", "\xF0\x90\x80\x80", true, 0},
      Row{"'/' in five bytes", "\xF8\x80\x80\x80\xAF", false, 5},
      // A sequence cut at the end of the input, at every length.
      Row{"two-byte form cut after its lead", "a\xC3", false, 1},
      Row{"three-byte form cut after one byte", "a\xE2", false, 1},
      Row{"three-byte form cut after two bytes", "a\xE2\x82", false, 1},
      Row{"four-byte form cut after one byte", "a\xF0", false, 1},
      Row{"four-byte form cut after two bytes", "a\xF0\x9F", false, 1},
      Row{"four-byte form cut after three bytes", "a\xF0\x9F\x98", false, 1},
      Row{"a whole sequence, then one cut", "\xF0\x9F\x98\x80\xF0\x9F\x98", false, 1},
      // Cut inside the input: the next byte is no continuation.
      Row{"four-byte form cut by ASCII", "\xF0\x9F\x98x", false, 1},
  };
  const std::string fffd = "\xEF\xBF\xBD";
  for (const Row& row : rows) {
    HARNESS_CHECK_EQ(is_valid(row.bytes), row.valid, "validity of {} {}", row.what,
                     debug_quote(row.bytes));
    if (row.valid) {
      HARNESS_CHECK_EQ(decode_lossy(row.bytes), std::string(row.bytes), "lossy form of {}",
                       row.what);
      continue;
    }
    const std::string lossy = decode_lossy(row.bytes);
    int replaced = 0;
    for (std::size_t at = lossy.find(fffd); at != std::string::npos;
         at = lossy.find(fffd, at + fffd.size())) {
      ++replaced;
    }
    HARNESS_CHECK_EQ(replaced, row.replacements, "U+FFFD in the lossy form of {}", row.what);
    HARNESS_CHECK(is_valid(lossy));
  }
}

HARNESS_CASE(lossy_decoding_replaces_each_maximal_bad_subpart_once) {
  struct Row {
    std::string_view bytes;
    std::string_view text;
  };
  const std::array rows = {
      Row{"plain ascii\n", "plain ascii\n"},
      Row{"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"},
      Row{"a\xFF"
          "b",
          "a\xEF\xBF\xBD"
          "b"},
      Row{"end\xC3", "end\xEF\xBF\xBD"},                            // truncated at the end
      Row{"\xE2\x82x", "\xEF\xBF\xBDx"},                            // one U+FFFD for the prefix
      Row{"\xF0\x9F\x98", "\xEF\xBF\xBD"},                          // truncated 4-byte form
      Row{"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      Row{"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      Row{"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
      Row{"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // lone continuations
      Row{std::string_view("nul\0kept", 8), std::string_view("nul\0kept", 8)},
  };
  for (const Row& row : rows) {
    HARNESS_CHECK_EQ(decode_lossy(row.bytes), std::string(row.text), "decoding {}",
                     debug_quote(row.bytes));
    const bool unchanged = row.bytes == row.text;
    HARNESS_CHECK_EQ(is_valid(row.bytes), unchanged, "validity of {}", debug_quote(row.bytes));
  }
}

// Every text of up to four bytes drawn from the bytes at the borders of the well-formed table
// (331,776 texts, a few milliseconds), fed a byte at a time: the streaming validator takes every
// byte and ends on a boundary exactly for the texts the whole-text validator accepts.
HARNESS_CASE(the_streaming_validator_answers_as_the_whole_text_one) {
  constexpr std::array<unsigned char, 24> kBorders = {
      0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
      0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF,
  };
  std::size_t valid = 0;
  for (std::size_t length = 1; length <= 4; ++length) {
    std::size_t count = 1;
    for (std::size_t i = 0; i < length; ++i) {
      count *= kBorders.size();
    }
    for (std::size_t n = 0; n < count; ++n) {
      std::string text;
      for (std::size_t i = 0, rest = n; i < length; ++i, rest /= kBorders.size()) {
        text.push_back(static_cast<char>(kBorders[rest % kBorders.size()]));
      }
      StreamValidator stream;
      bool took_all = true;
      for (const char byte : text) {
        took_all = took_all && stream.take(static_cast<unsigned char>(byte));
      }
      const bool streamed = took_all && stream.at_boundary();
      HARNESS_CHECK_EQ(streamed, is_valid(text), "streamed validity of {}", debug_quote(text));
      valid += streamed ? 1 : 0;
    }
  }
  // The texts hold well-formed sequences of every length, so the check above saw both answers.
  HARNESS_CHECK_MSG(valid > 1000, "only {} valid texts", valid);
}

HARNESS_CASE(json_strings_escape_quotes_controls_and_bad_bytes) {
  struct Row {
    std::string_view text;
    std::string_view escaped;
  };
  const std::array rows = {
      Row{R"(a "b" \c)", R"(a \"b\" \\c)"},
      Row{"line\nnext\ttab\r\b\f", R"(line\nnext\ttab\r\b\f)"},
      Row{std::string_view("\0\x01\x1f\x7f", 4), R"(\u0000\u0001\u001f\u007f)"},
      Row{"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      Row{"bad\xFF", "bad\xEF\xBF\xBD"},
      Row{"cut\xE2\x82", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},  // one U+FFFD per ill-formed byte
  };
  for (const Row& row : rows) {
    std::string out = "kept:";
    append_json_escaped(out, row.text);
    HARNESS_CHECK_EQ(out, "kept:" + std::string(row.escaped), "JSON form of {}",
                     debug_quote(row.text));
  }
}

constexpr harness::TestCase kCases[] = {
    sequence_lengths_follow_the_well_formed_table_case,
    validity_holds_at_every_border_case,
    lossy_decoding_replaces_each_maximal_bad_subpart_once_case,
    the_streaming_validator_answers_as_the_whole_text_one_case,
    json_strings_escape_quotes_controls_and_bad_bytes_case,
};

}  // namespace
}  // namespace utf8

int main(int argc, char** argv) {
  return harness::run_static_tables(argc, argv, {utf8::kCases});
}
