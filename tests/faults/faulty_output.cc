/*
 * Produces the wrong bytes each fault calls for, mostly as small edits to what tovin's own
 * functions return. A stored block passes through two stages in faulty_block: tampered_fields
 * changes the typed values before rendering, and tampered_block edits the text afterwards. A fault
 * that neither stage lists goes through both unchanged, which leaves tovin's own block. The
 * sentinel and stream helpers work from their arguments alone, and no function here writes to a
 * file or stream itself.
 */
#include "tests/faults/faulty_output.h"

#include <fmt/core.h>

#include <algorithm>

#include "testkit/json_text.h"
#include "tovin/reference/block_pieces.h"
#include "tovin/version_remind.h"

namespace faults {
namespace {

// A piece that is absent leaves the text as it was, with no error, so an edit stops having any
// effect if the rendered wording changes.
void erase_first(std::string& text, std::string_view piece) {
  if (const std::size_t at = text.find(piece); at != std::string::npos) {
    text.erase(at, piece.size());
  }
}

// Removes the first element <tag>...</tag>, tags included.
void erase_element(std::string& text, std::string_view tag) {
  const std::string open = fmt::format("<{}>", tag);
  const std::string close = fmt::format("</{}>", tag);
  const std::size_t start = text.find(open);
  if (start == std::string::npos) {
    return;
  }
  // Searching from the opening tag keeps an earlier stray closing tag from being matched.
  const std::size_t end = text.find(close, start);
  if (end == std::string::npos) {
    return;
  }
  // The length covers both tags: in "a<old>1</old>b" start is 1 and end is 7, so 7 + 6 - 1 = 12
  // characters go and "ab" remains.
  text.erase(start, end + close.size() - start);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that itself contains `from` is
  // not replaced again without end. `from` must not be empty, because an empty string is found at
  // every position.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::uint64_t count_versions(const std::vector<tovin::changelog::Entry>& entries,
                             const tovin::semver::Version& low, bool include_low,
                             const tovin::semver::Version& high) {
  // Holds pointers into `entries`, which outlives the call, so no version is copied.
  std::vector<const tovin::semver::Version*> seen;
  for (const tovin::changelog::Entry& entry : entries) {
    const tovin::semver::Version& v = entry.version;
    // With entries 1.10.9 and 1.10.10 and a low end of 1.10.9, the count is 1 without the low end
    // and 2 with it. The high end always counts.
    const bool above_low = include_low ? v >= low : v > low;
    if (!above_low || v > high) {
      continue;
    }
    // Versions that compare equal count once, however many entries carry them.
    const bool duplicate = std::any_of(seen.begin(), seen.end(),
                                       [&](const tovin::semver::Version* s) { return *s == v; });
    if (!duplicate) {
      seen.push_back(&v);
    }
  }
  return seen.size();
}

}  // namespace

std::uint64_t raw_step_count(const std::vector<tovin::changelog::Entry>& entries,
                             const tovin::semver::Version& old_version,
                             const tovin::semver::Version& new_version) {
  return count_versions(entries, old_version, false, new_version);
}

tovin::notice_block::BlockFields tampered_fields(
    Fault fault, tovin::notice_block::BlockFields fields,
    const std::vector<tovin::changelog::Entry>& entries, const tovin::semver::Version& old_version,
    const tovin::semver::Version& new_version) {
  switch (fault) {
    case Fault::kStepCountUnfloored:
      fields.step_count = raw_step_count(entries, old_version, new_version);
      break;
    case Fault::kStepCountIncludesOld:
      fields.step_count = count_versions(entries, old_version, true, new_version);
      break;
    case Fault::kOldDateLeft:
      // A template filled in two passes whose second pass never ran.
      fields.old_date = "{old_date}";
      break;
    // This fault has two halves: the date placeholder goes in here, and tampered_block removes the
    // closing tag after rendering.
    case Fault::kClosingTagMissingAndNewDateLeft:
      fields.new_date = "{new_date}";
      break;
    default:
      break;
  }
  return fields;
}

std::string tampered_block(Fault fault, std::string block, std::string_view plugin_root) {
  switch (fault) {
    case Fault::kPluginRootExpanded:
      replace_all(block, "$XAV_PLUGIN_ROOT", plugin_root);
      break;
    case Fault::kSkipUnquoted:
      replace_all(block, "\"Skip\"", "Skip");
      break;
    case Fault::kOldAndBtsMissing:
      // The two removals are independent: if one finds nothing, the other still happens. Only the
      // heading text goes, and what stands under it stays.
      erase_element(block, "old");
      erase_first(block, "### BTS");
      break;
    case Fault::kClosingTagMissingAndNewDateLeft:
      erase_first(block, "</xav-version-changelog>");
      break;
    case Fault::kStepCounts1And0:
      if (const std::size_t end = block.find("</step_count>"); end != std::string::npos) {
        // Goes in right behind the existing element, so a block whose count is 1 reads
        // <step_count>1</step_count><step_count>0</step_count>. The first number is still the
        // computed one.
        block.insert(end + std::string_view("</step_count>").size(), "<step_count>0</step_count>");
      }
      break;
    case Fault::kInitSignoffEnvelope:
      block = "<event type=\"init_signoff\">\n" + block + "\n</event>";
      break;
    case Fault::kInitSignoffEnvelopeCapitals:
      block = "<EVENT TYPE=\"INIT_SIGNOFF\">\n" + block + "\n</EVENT>";
      break;
    default:
      break;
  }
  return block;
}

std::string faulty_block(Fault fault, const tovin::semver::Version& old_version,
                         const tovin::semver::Version& new_version,
                         const std::vector<tovin::changelog::Entry>& entries,
                         std::string_view plugin_root) {
  tovin::notice_block::BlockFields fields =
      tovin::notice_block::fields_for(old_version, new_version, entries);
  // The argument order differs from fields_for above, and both versions have the same type, so
  // swapping them would compile without complaint.
  fields = tampered_fields(fault, std::move(fields), entries, old_version, new_version);
  return tampered_block(fault, tovin::notice_block::render(fields), plugin_root);
}

std::string sentinel_keeping_previous(std::string_view running, std::string_view previous) {
  return testkit::JsonObjectWriter()
      .add("version", running)
      .add("previous", previous)
      .text(testkit::InvalidUtf8::kReplace);
}

std::string utf16le(std::string_view ascii, bool with_byte_order_mark) {
  std::string bytes = with_byte_order_mark ? std::string("\xFF\xFE") : std::string();
  // The zero high byte is right for ASCII input only: "1." becomes 31 00 2E 00.
  for (const char c : ascii) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  return bytes;
}

// Doubled braces stand for literal ones in the format string. The version is inserted without JSON
// escaping, so it must hold no quote or backslash.
std::string reformatted_sentinel(std::string_view version) {
  return fmt::format("{{\"version\": \"{}\"}}\n", version);
}

std::string spaced_sentinel(std::string_view version) {
  return fmt::format("{{\"version\": \"{}\"}}", version);
}

// The version pair keeps its compact form, so a plain text search for it still succeeds.
std::string sentinel_with_extra_field(std::string_view version) {
  return fmt::format("{{\"version\":\"{}\",\"set_by\":\"version-remind\"}}", version);
}

std::string plain_text_sentinel(std::string_view version) {
  return fmt::format("{}\n", version);
}

// The text may hold quotes or backslashes, so it goes through the JSON writer and not through a
// format string as above.
std::string unchecked_sentinel(std::string_view text) {
  return testkit::JsonObjectWriter().add("version", text).text(testkit::InvalidUtf8::kReplace);
}

std::string tampered_refusal(Fault fault, std::string refusal) {
  if (fault == Fault::kRemindSemverMixedCase) {
    replace_all(refusal, "semver", "SemVer");
  } else if (fault == Fault::kRemindRefusalWithoutSemver) {
    // Matches the lower-case phrase exactly; a refusal worded otherwise would come back unchanged.
    replace_all(refusal, "semver version", "version number");
  }
  return refusal;
}

// Rebuilds the line that the faulty program captures from tovin's standard error, so the prefix
// and the line end must match tovin's for both sides to agree.
std::string refusal_text(Fault fault, std::string_view argument) {
  // tovin's diagnostic line on standard error.
  return tampered_refusal(fault,
                          fmt::format("tovin: {}\n", tovin::version_remind::refusal(argument)));
}

std::string missing_argument_text(Fault fault, std::string usage) {
  switch (fault) {
    case Fault::kMissingArgWhiteSpaceStderr:
      return " \n\t\n";
    case Fault::kMissingArgSilent:
      return "";
    // Also covers the fault that changes only the exit status, whose text stays as tovin wrote it.
    default:
      return usage;
  }
}

// The views point at string literals, so they stay valid after the return.
std::string_view hook_idle_stdout(Fault fault) {
  switch (fault) {
    case Fault::kStdoutVisible:
      return "x\n";
    case Fault::kStdoutWhiteSpace:
      // ASCII white space and three characters that are white space only to Unicode.
      return " \t\r\n\xC2\xA0\xE2\x80\x83\xE3\x80\x80\n";
    case Fault::kInvalidUtf8Stdout:
      // A byte that never occurs in UTF-8 and a truncated three-byte sequence: two replacements.
      return "bad \xFF\xE2\x82 bytes\n";
    default:
      return "";
  }
}

}  // namespace faults
