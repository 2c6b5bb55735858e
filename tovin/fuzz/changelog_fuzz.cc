// The changelog and the block rendered from it. The input is two lines naming the old and the new
// version (a default pair when a line is not a version) followed by the changelog's text. Whatever
// the changelog holds, the block carries every piece the session's assistant relies on, with each
// tag once and no placeholder left, and its step count is the number of distinct released
// versions in the range, at least one. The changelog read as a stream, in pieces cut anywhere,
// gives what the whole-text parse gives, however long its lines.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/fuzz_target.h"
#include "tovin/changelog.h"
#include "tovin/notice_block.h"
#include "tovin/reference/block_pieces.h"
#include "tovin/reference/changelog_text.h"
#include "tovin/semver.h"
#include "utf8/utf8.h"

namespace changelog_fuzz {

namespace {

using tovin::semver::Version;

Version version_or(std::string_view text, std::string_view fallback) {
  std::optional<Version> version = tovin::semver::parse(text);
  return version ? std::move(*version) : *tovin::semver::parse(fallback);
}

std::size_t occurrences(std::string_view text, std::string_view piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos;
       at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

// A date as an entry holds one, held to its picture character by character rather than by the
// reader's own check: '9' stands for a digit, anything else for itself.
bool is_date(std::string_view text) {
  constexpr std::string_view kPicture = "9999-99-99";
  return std::equal(
      kPicture.begin(), kPicture.end(), text.begin(), text.end(),
      [](char picture, char c) { return picture == '9' ? c >= '0' && c <= '9' : c == picture; });
}

// Versions of equal precedence are the same release; their texts agree once the build is dropped.
std::string without_build(const std::string& text) {
  return text.substr(0, text.find('+'));
}

void check_entries(const std::vector<tovin::changelog::Entry>& entries) {
  for (const tovin::changelog::Entry& entry : entries) {
    const std::optional<Version> again = tovin::semver::parse(entry.version.text);
    FUZZ_CHECK(again.has_value() && *again == entry.version);
    FUZZ_CHECK(!entry.date || is_date(*entry.date));
  }
}

void check_block(const std::string& block, const tovin::notice_block::BlockFields& fields) {
  FUZZ_CHECK(utf8::is_valid(block));
  FUZZ_CHECK(block.starts_with("<xav-version-changelog>\n"));
  FUZZ_CHECK(block.ends_with("</xav-version-changelog>"));
  for (const std::string& piece : tovin::notice_block::required_pieces(fields)) {
    FUZZ_CHECK(occurrences(block, piece) >= 1);
  }
  // Each tag once: nothing a changelog holds can open or close one.
  for (const char* tag : {"<xav-version-changelog>", "</xav-version-changelog>", "<old>", "<new>",
                          "<step_count>", "<old_date>", "<new_date>", "<changelog_path>"}) {
    FUZZ_CHECK(occurrences(block, tag) == 1);
  }
  for (const std::string_view placeholder : tovin::notice_block::kPlaceholders) {
    FUZZ_CHECK(occurrences(block, placeholder) == 0);
  }
}

void check_stream(std::string_view text, const Version& old_version, const Version& new_version) {
  const tovin::changelog::Summary whole =
      tovin::changelog::summarize(tovin::changelog::parse(text), old_version, new_version);
  for (const std::size_t piece_size :
       {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::max<std::size_t>(text.size(), 1)}) {
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < text.size(); at += piece_size) {
      pieces.push_back(text.substr(at, piece_size));
    }
    const tovin::changelog::Summary streamed =
        tovin::changelog::summarize_pieces(pieces, old_version, new_version);
    FUZZ_CHECK(streamed.step_count == whole.step_count);
    FUZZ_CHECK(streamed.old_date == whole.old_date && streamed.new_date == whole.new_date);
  }
}

}  // namespace

FUZZ_TARGET(changelog_fuzz) {
  std::string_view input = testkit::fuzz::as_text(data, size);
  std::string_view lines[2];
  for (std::string_view& line : lines) {
    const std::size_t end = input.find('\n');
    line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  const Version old_version = version_or(lines[0], "1.10.9");
  const Version new_version = version_or(lines[1], "1.10.10");

  const std::vector<tovin::changelog::Entry> entries = tovin::changelog::parse(input);
  check_entries(entries);

  const tovin::notice_block::BlockFields fields =
      tovin::notice_block::fields_for(old_version, new_version, entries);
  std::set<std::string> in_range;
  for (const tovin::changelog::Entry& entry : entries) {
    if (old_version < entry.version && entry.version <= new_version) {
      in_range.insert(without_build(entry.version.text));
    }
  }
  FUZZ_CHECK(fields.step_count == std::max<std::uint64_t>(in_range.size(), 1));
  FUZZ_CHECK(fields.old_version == old_version.text && fields.new_version == new_version.text);
  for (const std::string* date : {&fields.old_date, &fields.new_date}) {
    FUZZ_CHECK(*date == "unknown" || is_date(*date));
  }
  check_block(tovin::notice_block::render(fields), fields);
  check_stream(input, old_version, new_version);
  return 0;
}

}  // namespace changelog_fuzz
