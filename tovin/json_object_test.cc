#include "tovin/json_object.h"

#include <fmt/core.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "tovin/json_object_full_parse.h"
#include "tovin/json_writer.h"
#include "tovin/test_registry.h"
#include "tovin/test_table_sample.h"

namespace tovin::json_object {
namespace {

// The order here is the order of the columns in describe's line, whatever order the document uses:
// {"stop_hook_active":true,"session_id":7} reads as "object | other | true". A reader keeps only a
// span of its names, so the array has to outlive every reader built on it, which namespace scope
// ensures.
constexpr Wanted kNames[] = {{"session_id"}, {"stop_hook_active"}};

const char* shape_name(Shape shape) {
  switch (shape) {
    case Shape::kNotJson:
      return "not JSON";
    case Shape::kNotObject:
      return "not an object";
    case Shape::kObject:
      return "object";
  }
  // Reached only if the value matches no enumerator; without it such a value would run off the end
  // of a non-void function.
  return "?";
}

// What a reading says, as one line, so a disagreement shows both sides whole.
std::string describe(const Reading& reading) {
  // Members are filled in only for an object, so for the other two shapes the loop adds nothing
  // and the line is just "not JSON" or "not an object".
  std::string text = shape_name(reading.shape);
  for (const std::optional<Value>& member : reading.members) {
    if (!member) {
      text += " | absent";
    } else if (member->kind == Value::Kind::kString) {
      // When too_long is set, text is empty, so the flag has to be tested first; otherwise a value
      // over its cap would print like an empty string.
      text += member->too_long ? " | string too long" : " | string " + member->text;
    } else if (member->kind == Value::Kind::kBoolean) {
      text += member->boolean ? " | true" : " | false";
    } else {
      text += " | other";
    }
  }
  return text;
}

// The streaming reader on `text` cut into pieces of `size` bytes.
Reading in_pieces(std::string_view text, std::size_t size, std::span<const Wanted> wanted) {
  MemberReader reader(wanted);
  // `size` must not be zero, or `at` would never advance. substr shortens the last piece to what
  // is left, and an empty text feeds nothing, so finish must answer for a reader that has seen no
  // bytes.
  for (std::size_t at = 0; at < text.size(); at += size) {
    // The result of feed is ignored on purpose of coverage: pieces keep coming after it has
    // returned false, and the answer from finish must still be the right one.
    reader.feed(text.substr(at, size));
  }
  return reader.finish();
}

// The reader must give the full parser's answer however the text is cut: whole, at every single
// position, and a byte at a time.
void check_against_the_parser(std::string_view label, std::string_view text,
                              std::span<const Wanted> wanted = kNames) {
  const std::string expected = describe(full_parse(text, wanted));
  HARNESS_CHECK_EQ(describe(read_members(text, wanted)), expected, "whole {}: {:?}", label, text);
  // Trying every cut reads the whole text once per byte, which grows with the square of its
  // length; a text of 3 MiB would take some three million passes. Long texts get a single run
  // instead. Pieces of 4093 bytes end three bytes earlier in each 4096-byte block than in the one
  // before, so the cuts do not keep falling at the same offset.
  if (text.size() > 4096) {
    HARNESS_CHECK_EQ(describe(in_pieces(text, 4093, wanted)), expected, "pieces of {}", label);
    return;
  }
  HARNESS_CHECK_EQ(describe(in_pieces(text, 1, wanted)), expected, "bytes of {}: {:?}", label,
                   text);
  // Both pieces are non-empty: a text of n bytes gets n - 1 cuts, and one of zero or one byte gets
  // none. Each cut needs a fresh reader, because a reader carries its state from piece to piece.
  // Among them are cuts inside an escape, a UTF-8 sequence, a literal and a number.
  for (std::size_t cut = 1; cut < text.size(); ++cut) {
    MemberReader reader(wanted);
    reader.feed(text.substr(0, cut));
    reader.feed(text.substr(cut));
    HARNESS_CHECK_EQ(describe(reader.finish()), expected, "{} cut at {}: {:?}", label, cut, text);
  }
}

// 2^1024 - 2^970, the smallest number a double rounds to infinity: the full parser refuses it and
// anything larger, the reader (which keeps no number) takes numbers of any size.
constexpr std::string_view kOverflowBound =
    "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797"
    "75872070963302864166928879109465555478519404026306574886715058206819089020007083836762738548"
    "45817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711"
    "559699508093042880177904174497792";

HARNESS_CASE_SCOPE(json_object::tests);

// Documents tovin reads, plain and hostile: the reader must answer as the full parser does.
HARNESS_CASE(reads_as_the_full_parser_does) {
  using namespace std::string_literals;
  const std::string bound(kOverflowBound);
  std::string below = bound;
  below.back() = '1';
  struct Case {
    std::string_view label;
    std::string text;
    std::string expected;  // also checked against the parser, to keep the table honest
  };
  const Case kCases[] = {
      {"payload", R"({"session_id":"s-1","stop_hook_active":false})",
       "object | string s-1 | false"},
      {"spaced, other members",
       " {\n\t\"x\" : [1, -2.5, {\"y\": null}, \"z\"] ,\r\"session_id\": \"a b\" } \n",
       "object | string a b | absent"},
      {"empty object", "{}", "object | absent | absent"},
      {"true and other kinds", R"({"stop_hook_active":true,"session_id":7})",
       "object | other | true"},
      {"null and containers", R"({"session_id":null,"stop_hook_active":{}})",
       "object | other | other"},
      {"an array value", R"({"session_id":["s"]})", "object | other | absent"},
      {"non-ASCII text", "{\"session_id\":\"s\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}",
       "object | string s\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 | absent"},
      {"every short escape", R"({"session_id":"\"\\\/\b\f\n\r\t"})",
       "object | string \"\\/\b\f\n\r\t | absent"},
      {"\\u escapes", R"({"session_id":"\u0041\u00e9\u20AC"})",
       "object | string A\xc3\xa9\xe2\x82\xac | absent"},
      {"\\u0000", R"({"session_id":"a\u0000b"})", "object | string a\0b | absent"s},
      {"surrogate pair", R"({"session_id":"\ud83d\ude00"})",
       "object | string \xf0\x9f\x98\x80 | absent"},
      {"lone high surrogate", R"({"session_id":"\ud83d"})", "not JSON"},
      {"high surrogate and a letter", R"({"session_id":"\ud83dx"})", "not JSON"},
      {"two high surrogates", R"({"session_id":"\ud83d\ud83d"})", "not JSON"},
      {"lone low surrogate", R"({"session_id":"\ude00"})", "not JSON"},
      {"short \\u", R"({"session_id":"\u12"})", "not JSON"},
      {"bad hex", R"({"session_id":"\u12g4"})", "not JSON"},
      {"unknown escape", R"({"session_id":"\a"})", "not JSON"},
      {"escaped key", R"({"session\u005fid":"s"})", "object | string s | absent"},
      {"key longer than any name", R"({"session_idx":"s","session_i":"t"})",
       "object | absent | absent"},
      {"repeated member: the last counts", R"({"session_id":"a","session_id":"b"})",
       "object | string b | absent"},
      {"repeated member of another kind", R"({"session_id":"a","session_id":1})",
       "object | other | absent"},
      {"member named inside a nested object", R"({"x":{"session_id":"in\"ner"},"y":[]})",
       "object | absent | absent"},
      {"nested member before the real one", R"({"x":{"session_id":"i\n"},"session_id":"s"})",
       "object | string s | absent"},
      {"numbers", R"({"a":[0,-0,1.5,-1.5e10,2E-3,1e+2,0.0e0,123456789012345678901234567890]})",
       "object | absent | absent"},
      {"1e400", R"({"n":1e400,"session_id":"s"})", "object | string s | absent"},
      {"-1e400", R"({"n":-1e400})", "object | absent | absent"},
      {"several numbers past a double", R"({"a":1e309,"b":[-1E999,2e+500],"session_id":"s"})",
       "object | string s | absent"},
      {"a point after a long number's exponent", R"({"n":1e400.5})", "not JSON"},
      {"1e-400", R"({"n":1e-400,"session_id":"s"})", "object | string s | absent"},
      {"0e999999999999999999999", R"({"n":0e999999999999999999999})", "object | absent | absent"},
      {"at the overflow bound", "{\"n\":" + bound + "}", "object | absent | absent"},
      {"just below the bound", "{\"n\":" + below + "}", "object | absent | absent"},
      {"the bound in a fraction", "{\"n\":0.0" + bound + "e310}", "object | absent | absent"},
      {"the largest double", R"({"n":1.7976931348623157e308})", "object | absent | absent"},
      {"the bound's first digits", R"({"n":1.7976931348623158e308})", "object | absent | absent"},
      {"a huge exponent", R"({"n":1e99999999999999999999999})", "object | absent | absent"},
      {"a huge negative exponent", R"({"n":1e-99999999999999999999999})",
       "object | absent | absent"},
      {"leading zero", R"({"n":01})", "not JSON"},
      {"bare minus", R"({"n":-})", "not JSON"},
      {"trailing dot", R"({"n":1.})", "not JSON"},
      {"bare exponent", R"({"n":1e})", "not JSON"},
      {"signed bare exponent", R"({"n":1e+})", "not JSON"},
      {"plus sign", R"({"n":+1})", "not JSON"},
      {"a number at the top", "12", "not an object"},
      {"a number cut short at the top", "12.", "not JSON"},
      {"trailing comma", R"({"session_id":"s",})", "not JSON"},
      {"trailing comma in an array", R"({"a":[1,]})", "not JSON"},
      {"missing comma", R"({"a":1 "session_id":"s"})", "not JSON"},
      {"missing colon", R"({"a" 1})", "not JSON"},
      {"a key that is no string", R"({1:2})", "not JSON"},
      {"mismatched brackets", R"({"a":[1}]})", "not JSON"},
      {"single quotes", R"({'session_id':'s'})", "not JSON"},
      {"comment", "{/*c*/\"session_id\":\"s\"}", "not JSON"},
      {"trailing text", R"({"session_id":"s"} x)", "not JSON"},
      {"trailing white space", "{\"session_id\":\"s\"} \t\r\n", "object | string s | absent"},
      {"two objects", R"({}{})", "not JSON"},
      {"unclosed", R"({"session_id":"s")", "not JSON"},
      {"unclosed string", R"({"session_id":"s)", "not JSON"},
      {"control character in a string", "{\"session_id\":\"a\tb\"}", "not JSON"},
      {"DEL in a string", "{\"session_id\":\"a\x7f\"}", "object | string a\x7f | absent"},
      // The full parser takes a NUL byte where a token may start for the end of the input.
      {"NUL after the object", "{}\0x"s, "object | absent | absent"},
      {"NUL, then not UTF-8", "{}\0\xff"s, "not JSON"},
      {"NUL inside the object", "{\0}"s, "not JSON"},
      {"NUL inside a string", "{\"session_id\":\"a\0\"}"s, "not JSON"},
      {"NUL after a number", "1\0"s, "not an object"},
      {"literals", R"({"a":[true,false,null]})", "object | absent | absent"},
      {"truex", R"({"stop_hook_active":truex})", "not JSON"},
      {"tru", R"({"stop_hook_active":tru})", "not JSON"},
      {"capital True", R"({"stop_hook_active":True})", "not JSON"},
      {"invalid UTF-8", "{\"session_id\":\"\xff\"}", "not JSON"},
      {"overlong UTF-8", "{\"session_id\":\"\xc0\xaf\"}", "not JSON"},
      {"UTF-8 surrogate", "{\"session_id\":\"\xed\xa0\x80\"}", "not JSON"},
      {"past U+10FFFF", "{\"session_id\":\"\xf4\x90\x80\x80\"}", "not JSON"},
      {"UTF-8 cut short", "{\"session_id\":\"\xe2\x82\"}", "not JSON"},
      {"non-ASCII outside strings", "{\xc3\xa9}", "not JSON"},
      {"byte order mark", "\xef\xbb\xbf{\"session_id\":\"s\"}", "object | string s | absent"},
      {"byte order mark after white space", " \xef\xbb\xbf{}", "not JSON"},
      {"half a byte order mark", "\xef\xbb{}", "not JSON"},
      {"two byte order marks", "\xef\xbb\xbf\xef\xbb\xbf{}", "not JSON"},
      {"objects in an array", R"([{"session_id":"s\n"}])", "not an object"},
      {"array", R"(["session_id"])", "not an object"},
      {"string", R"("s")", "not an object"},
      {"null", "null", "not an object"},
      {"empty", "", "not JSON"},
      {"only white space", " \n", "not JSON"},
      {"deep, then the member",
       "{\"a\":" + std::string(300, '[') + "{}" + std::string(300, ']') + ",\"session_id\":\"s\"}",
       "object | string s | absent"},
      {"deep and mismatched", std::string(100, '[') + "}" + std::string(99, ']'), "not JSON"},
      {"objects and arrays alternating past 64 levels",
       [] {
         std::string text;
         for (int i = 0; i < 70; ++i) {
           text += "{\"a\":[";
         }
         text += "1";
         for (int i = 0; i < 70; ++i) {
           text += "]}";
         }
         return text;
       }(),
       "object | absent | absent"},
  };
  for (const Case& c : kCases) {
    HARNESS_CHECK_EQ(describe(full_parse(c.text, kNames)), c.expected, "the full parser on {}",
                     c.label);
    check_against_the_parser(c.label, c.text);
  }
}

// Random documents, mostly near-JSON: fragments of valid and broken tokens joined at random, and
// valid documents with one byte changed. Deterministic, so a failure repeats.
HARNESS_CASE(generated_documents_read_as_the_full_parser_does) {
  // Fragments are joined with nothing between them, so single characters can build tokens across a
  // join: "-", "9", ".", "9", "e", "9" make the number -9.9e9, and a lone quote turns whatever
  // follows into string content. The NUL entry gives its length, since a string_view made from the
  // bare literal would be empty.
  constexpr std::string_view kFragments[] = {
      "{",
      "}",
      "[",
      "]",
      ",",
      ":",
      " ",
      "\n",
      "\"session_id\"",
      "\"stop_hook_active\"",
      "\"mode\"",
      "\"s\\u00e9\"",
      "\"\\ud83d\\ude00\"",
      "\"\\ud83d\"",
      "\"a\\\"b\"",
      "\"x\"",
      "true",
      "false",
      "null",
      "0",
      "-1.5e3",
      "1e400",
      "01",
      "1.",
      "\"\xc3\xa9\"",
      "\"\xc3\"",
      "\\",
      "\"",
      std::string_view("\0", 1),
      "\xef\xbb\xbf",
      "9",
      "e",
      "-",
      ".",
  };
  const std::string kValid[] = {
      R"({"session_id":"test-session","stop_hook_active":false})",
      R"({"a":[1,{"b":null}],"session_id":"\u0074est","x":-0.5e-3})",
      "\xef\xbb\xbf{\"stop_hook_active\":true}\n",
  };
  // The seed must not be zero: the shift and xor steps below map zero to zero, and every draw
  // would then be 0. They never turn a non-zero state into zero.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  // Returns a number from 0 to bound - 1, so `bound` must not be zero. All draws share one state,
  // so adding, removing or reordering a call changes every document generated after it.
  const auto next = [&state](std::uint64_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % bound;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Even rounds join 1 to 12 fragments; odd rounds change a valid document.
    if (round % 2 == 0) {
      const std::size_t count = 1 + next(12);
      for (std::size_t i = 0; i < count; ++i) {
        text += kFragments[next(std::size(kFragments))];
      }
      // Half of the joined texts get braces around them, since without an outer object no member
      // can be found and only the shape would be compared.
      if (next(2) == 0) {
        text.insert(0, 1, '{');
        text += '}';
      }
    } else {
      text = kValid[next(std::size(kValid))];
      // The right side of an assignment is evaluated first since C++17, so the new byte is drawn
      // before its position. Any of the 256 values may come up, including the one already there,
      // which leaves the document valid.
      text[next(text.size())] = static_cast<char>(next(256));
    }
    const std::string expected = describe(full_parse(text, kNames));
    HARNESS_CHECK_EQ(describe(read_members(text, kNames)), expected, "round {}: {:?}", round, text);
    // Pieces of 1 to 5 bytes. This draw also advances the shared state, so the documents of later
    // rounds depend on it.
    HARNESS_CHECK_EQ(describe(in_pieces(text, 1 + next(5), kNames)), expected,
                     "round {} in pieces: {:?}", round, text);
  }
}

// The reader against the full parser on a generated document: whole and a byte at a time (every
// cut would cost tens of thousands of documents times their length, for cuts one-byte pieces
// already pass through).
void check_generated(std::string_view text, std::span<const Wanted> wanted = kNames) {
  const std::string expected = describe(full_parse(text, wanted));
  HARNESS_CHECK_EQ(describe(read_members(text, wanted)), expected, "whole: {:?}", text);
  HARNESS_CHECK_EQ(describe(in_pieces(text, 1, wanted)), expected, "bytes of: {:?}", text);
}

// Where a string sits decides what the reader does with it: the value it keeps, the name it
// matches, a name it passes over, a value inside a value it passes over. "@" marks the string.
constexpr std::string_view kStringPlaces[] = {
    R"({"session_id":"a@b","stop_hook_active":true})",
    R"({"session_@d":"kept","stop_hook_active":false})",
    R"({"x@":1,"session_id":"s"})",
    R"({"x":["@",{"y":"@"}],"session_id":"s"})",
};

std::string in_place(std::string_view place, std::string_view inner) {
  std::string text(place);
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, inner);
    at += inner.size();
  }
  return text;
}

// Every byte in every position of \u escapes (so each hex digit in both cases and every byte that
// is none), every byte after a backslash and as a string's own byte, and runs of backslashes
// before a quote, in each place a string can be.
HARNESS_CASE(generated_escapes_and_string_bytes_read_as_the_full_parser_does) {
  const auto started = std::chrono::steady_clock::now();
  testing::TableSample sample;
  std::size_t inputs = 0;
  const auto check = [&](const std::string& text) {
    if (sample.takes()) {
      check_generated(text);
      ++inputs;
    }
  };
  // A plain escape, one that spells the wanted name's "i", a pair, the last pair, a lone low half.
  constexpr std::string_view kEscapes[] = {R"(\u00e9)", R"(\u0069)", R"(\ud83d\ude00)",
                                           R"(\udbff\udfff)", R"(\udc00)"};
  for (std::string_view place : kStringPlaces) {
    for (std::string_view escape : kEscapes) {
      for (std::size_t at = 0; at < escape.size(); ++at) {
        if (escape[at] == '\\' || escape[at] == 'u') {
          continue;
        }
        for (int byte = 0; byte < 256; ++byte) {
          std::string changed(escape);
          changed[at] = static_cast<char>(byte);
          check(in_place(place, changed));
        }
      }
    }
    for (int byte = 0; byte < 256; ++byte) {
      const std::string one(1, static_cast<char>(byte));
      const std::string escaped = "\\" + one;
      check(in_place(place, escaped));
      check(in_place(place, one));
      check(in_place(place, escaped + escaped));
    }
    for (std::size_t count = 0; count <= 6; ++count) {
      check(in_place(place, std::string(count, '\\') + "\""));
      check(in_place(place, std::string(count, '\\') + "\"x\""));
    }
  }
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  fmt::print("generated escapes and string bytes: {} inputs{} in {} ms\n", inputs, sample.share(),
             spent.count());
}

// Values of one to three pieces, each piece ASCII, a two-, three- or four-byte character raw or
// escaped, against caps that put the value just under, at and just over its cap.
HARNESS_CASE(generated_values_around_their_cap_read_as_the_full_parser_does) {
  const auto started = std::chrono::steady_clock::now();
  constexpr std::string_view kPieces[] = {
      "a",         "\xc3\xa9",  "\xe2\x82\xac",    "\xf0\x9f\x98\x80",
      R"(\u00e9)", R"(\u20ac)", R"(\ud83d\ude00)", R"(\n)"};
  testing::TableSample sample;
  std::size_t inputs = 0;
  std::vector<std::string> values = {""};
  for (int length = 1; length <= 3; ++length) {
    std::vector<std::string> longer;
    for (const std::string& value : values) {
      for (std::string_view piece : kPieces) {
        longer.push_back(value + std::string(piece));
      }
    }
    for (const std::string& value : longer) {
      const std::string text = R"({"version":")" + value + R"("})";
      for (std::size_t cap = 0; cap <= 12; ++cap) {
        if (!sample.takes()) {
          continue;
        }
        const Wanted capped[] = {{"version", cap}};
        check_generated(text, capped);
        ++inputs;
      }
    }
    values = std::move(longer);
  }
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  fmt::print("generated capped values: {} inputs{} in {} ms\n", inputs, sample.share(),
             spent.count());
}

// A value past its member's cap is a string too long to keep, counted in decoded bytes; one at the
// cap is kept. Large documents read the same in pieces as whole.
HARNESS_CASE(keeps_values_up_to_their_cap_and_reads_any_size) {
  constexpr Wanted kCapped[] = {{"version", 5}};
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  constexpr Case kCases[] = {
      {R"({"version":"1.2.3"})", "object | string 1.2.3"},
      {R"({"version":"1.2.3x"})", "object | string too long"},
      {R"({"version":"\u0031.2.3"})", "object | string 1.2.3"},
      {R"({"version":"\u00e9\u00e9\u00e9"})", "object | string too long"},  // six bytes
      {R"({"version":"1.2.3x","version":"1.2.3"})", "object | string 1.2.3"},
      {R"({"version":"1.2.3","version":"1.2.3x"})", "object | string too long"},
  };
  for (const Case& c : kCases) {
    HARNESS_CHECK_EQ(describe(read_members(c.text, kCapped)), std::string(c.expected), "{}",
                     c.text);
    // The text doubles as its own label; this repeats the comparison with the parser at every cut,
    // so the count of decoded bytes has to carry over from piece to piece.
    check_against_the_parser(c.text, c.text, kCapped);
  }
  const std::size_t kBig = std::size_t{3} << 20;
  // The bulk is in turn one unwanted string, white space between tokens, an array of escaped
  // strings, and bare nesting. The wanted member stands before the bulk in the first two and after
  // it in the third, so it must survive a long skip and be found after one. The last is 100000
  // levels deep and reads as "not an object".
  const std::string big[] = {
      R"({"session_id":"s","pad":")" + std::string(kBig, 'x') + "\"}",
      "{\"session_id\":\"s\"" + std::string(kBig, ' ') + "}",
      [] {
        std::string text = R"({"pad":[)";
        for (std::size_t i = 0; text.size() < kBig; ++i) {
          // In a raw literal the backslashes reach the document as they stand, so each doubled one
          // is a JSON escape for a single backslash, and \\n there is a backslash and the letter
          // n, not a newline.
          text += R"("C:\\Users\\p\\projects\\n\u00e9",)";
        }
        // Every element above ends in a comma, so one more value has to follow before the bracket,
        // or the array would have a trailing comma and be refused.
        return text + R"(1e5],"session_id":"s"})";
      }(),
      std::string(100000, '[') + std::string(100000, ']'),
  };
  for (const std::string& text : big) {
    check_against_the_parser("a large document", text);
  }
}

// What tovin writes, the reader reads back member for member; bytes no JSON string can carry are
// replaced rather than written raw.
HARNESS_CASE(written_records_read_back) {
  struct Case {
    const char* label;
    std::string_view value;
    std::string_view text;  // the record as written
    std::string_view read;  // the value read back
  };
  // The value read back equals the value given in all rows but the last, where the byte FF is
  // written as EF BF BD, the UTF-8 form of U+FFFD, and comes back as that.
  const Case cases[] = {
      {"a version", "1.10.10", R"({"version":"1.10.10","n":-7})", "1.10.10"},
      {"quotes and backslashes", R"(a"b\c)", R"({"version":"a\"b\\c","n":-7})", R"(a"b\c)"},
      {"control characters", "tab\tnl\n\x01", R"({"version":"tab\tnl\n\u0001","n":-7})",
       "tab\tnl\n\x01"},
      {"bytes that are not UTF-8", "perch\xFF", "{\"version\":\"perch\xEF\xBF\xBD\",\"n\":-7}",
       "perch\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    const std::string text = JsonObjectWriter().string("version", c.value).integer("n", -7).text();
    HARNESS_CHECK_EQ(text, std::string(c.text), "record with {}", c.label);
    // Only "version" is asked for, so "n" leaves no column. This overload sets no cap on the
    // value's length.
    HARNESS_CHECK_EQ(describe(read_members(text, {"version"})),
                     "object | string " + std::string(c.read), "the record with {}", c.label);
  }
  HARNESS_CHECK_EQ(JsonObjectWriter().text(), std::string("{}"), "an empty record");
}

}  // namespace
}  // namespace tovin::json_object

namespace tovin::testing {

std::span<const harness::TestCase> json_object_cases() {
  static constexpr harness::TestCase kCases[] = {
      json_object::reads_as_the_full_parser_does_case,
      json_object::generated_documents_read_as_the_full_parser_does_case,
      json_object::generated_escapes_and_string_bytes_read_as_the_full_parser_does_case,
      json_object::generated_values_around_their_cap_read_as_the_full_parser_does_case,
      json_object::keeps_values_up_to_their_cap_and_reads_any_size_case,
      json_object::written_records_read_back_case,
  };
  return kCases;
}

}  // namespace tovin::testing
