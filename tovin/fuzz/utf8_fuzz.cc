// The UTF-8 validators against a reference written for this target from the table of well-formed
// byte sequences (each lead byte with the exact range its next byte may take), rather than by
// walking the library's own table. The whole-text validator, the streaming one fed a byte at a
// time and the reference must agree on every input, and on it cut by up to four bytes at either
// end, so that each sequence of an input is also judged alone at the start and at the end; the
// streaming one must refuse exactly at the first byte no well-formed text could continue with.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "testkit/fuzz_target.h"
#include "utf8/utf8.h"

namespace utf8_fuzz {

namespace {

struct Range {
  unsigned char low;
  unsigned char high;
};

struct SequenceForm {
  Range lead;
  Range second;
  int length;  // the bytes after the second are all 80..BF
};

// Every well-formed sequence of two or more bytes, by its lead byte.
constexpr SequenceForm kForms[] = {
    {{0xC2, 0xDF}, {0x80, 0xBF}, 2},
    {{0xE0, 0xE0}, {0xA0, 0xBF}, 3},  // no overlong three-byte forms
    {{0xE1, 0xEC}, {0x80, 0xBF}, 3},
    {{0xED, 0xED}, {0x80, 0x9F}, 3},  // no surrogates
    {{0xEE, 0xEF}, {0x80, 0xBF}, 3},
    {{0xF0, 0xF0}, {0x90, 0xBF}, 4},  // no overlong four-byte forms
    {{0xF1, 0xF3}, {0x80, 0xBF}, 4},
    {{0xF4, 0xF4}, {0x80, 0x8F}, 4},  // nothing past U+10FFFF
};

bool in(Range range, unsigned char byte) {
  return byte >= range.low && byte <= range.high;
}

// How `text` reads against the table. `good_prefix`: the length of its longest prefix that some
// well-formed text begins with, where a validator reading a byte at a time must first refuse one.
// `valid`: the text is well-formed itself, that prefix being all of it and ending on a sequence's
// end.
struct Reading {
  std::size_t good_prefix;
  bool valid;
};

Reading reference_read(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead <= 0x7F) {
      ++at;
      continue;
    }
    const SequenceForm* form = nullptr;
    for (const SequenceForm& candidate : kForms) {
      if (in(candidate.lead, lead)) {
        form = &candidate;
      }
    }
    if (form == nullptr) {
      return {at, false};
    }
    const auto length = static_cast<std::size_t>(form->length);
    for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
      const Range allowed = i == 1 ? form->second : Range{0x80, 0xBF};
      if (!in(allowed, static_cast<unsigned char>(text[at + i]))) {
        return {at + i, false};
      }
    }
    if (text.size() - at < length) {
      return {text.size(), false};  // a sequence the text ends inside
    }
    at += length;
  }
  return {text.size(), true};
}

// Feeds `text` to the streaming validator a byte at a time: where it first refused a byte (the
// text's size when it took them all), and whether it then stood on a sequence boundary.
std::pair<std::size_t, bool> streamed(std::string_view text) {
  utf8::StreamValidator validator;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!validator.take(static_cast<unsigned char>(text[at]))) {
      return {at, false};
    }
  }
  return {text.size(), validator.at_boundary()};
}

}  // namespace

FUZZ_TARGET(utf8_fuzz) {
  const std::string_view text = testkit::fuzz::as_text(data, size);
  for (std::size_t front = 0; front <= 4 && front <= text.size(); ++front) {
    for (std::size_t back = 0; back <= 4 && front + back <= text.size(); ++back) {
      const std::string_view cut = text.substr(front, text.size() - front - back);
      const Reading reference = reference_read(cut);
      FUZZ_CHECK(utf8::is_valid(cut) == reference.valid);
      const auto [refused_at, at_boundary] = streamed(cut);
      FUZZ_CHECK(refused_at == reference.good_prefix);
      FUZZ_CHECK((refused_at == cut.size() && at_boundary) == reference.valid);
    }
  }
  return 0;
}

}  // namespace utf8_fuzz
