/*
 * Checks the tampered texts directly, without starting the faulty program. Most block checks go
 * through one helper that upgrades to 1.10.10 over a shared changelog fixture, so a case names
 * only the fault and, where it matters, the old version. The other cases call the sentinel, count
 * and refusal builders themselves. The table at the end hands the cases to the test program.
 */
#include "tests/faults/faulty_output.h"

#include <array>
#include <set>
#include <string>

#include "harness/harness.h"
#include "testkit/text.h"
#include "tests/faults/faults_test_tables.h"
#include "tests/support/changelog_fixture.h"
#include "tovin/notice_block.h"
#include "tovin/reference/block_pieces.h"
#include "tovin/reference/changelog_text.h"
#include "tovin/semver.h"
#include "utf8/utf8.h"

namespace faults_test {
namespace faulty_output_test {
namespace {

using faults::Fault;
using testkit::contains;

// Dereferences the parse result unchecked, so pass only text that is a valid version.
tovin::semver::Version v(std::string_view text) {
  return *tovin::semver::parse(text);
}

// The plugin root is fixed at /plugin, which is where the expanded changelog path in the table
// below comes from.
std::string block(Fault fault, std::string_view old_version = "1.10.9") {
  return faults::faulty_block(fault, v(old_version), v("1.10.10"),
                              tovin::changelog::parse(support::kChangelogFixture), "/plugin");
}

HARNESS_CASE_SCOPE(faulty_output);

HARNESS_CASE(every_fault_has_its_own_name) {
  std::set<std::string_view> names;
  for (const faults::FaultName& entry : faults::all_faults()) {
    HARNESS_CHECK_MSG(names.insert(entry.name).second, "name {} used twice", entry.name);
    // Looking each name up again shows that the name and the fault map to each other in both
    // directions.
    HARNESS_CHECK_MSG(faults::fault_named(entry.name) == entry.fault, "{} names another fault",
                      entry.name);
  }
  // An unknown name must give an empty result, since the faulty program relies on that to stop
  // with an error status.
  HARNESS_CHECK(!faults::fault_named("no-such-fault").has_value());
}

HARNESS_CASE(without_a_fault_the_block_is_tovins) {
  const auto entries = tovin::changelog::parse(support::kChangelogFixture);
  // Guards the default branches of both tampering stages: with no fault, nothing may differ from a
  // direct render.
  HARNESS_CHECK_EQ(block(Fault::kNone),
                   tovin::notice_block::render(
                       tovin::notice_block::fields_for(v("1.10.9"), v("1.10.10"), entries)),
                   "faithful block");
}

// Each block fault takes away what it names and leaves what it must leave.
HARNESS_CASE(block_faults_change_what_they_name) {
  struct Row {
    Fault fault;
    std::string_view gone;
    std::string_view present;
  };
  // A fault with two edits has a row for each. For the old date, `gone` is the other placeholder,
  // which shows that the new date is still filled in. The envelope rows each exclude the other's
  // spelling, which works because the search is case-sensitive.
  constexpr std::array kRows = {
      Row{Fault::kPluginRootExpanded, "$XAV_PLUGIN_ROOT",
          "<changelog_path>/plugin/CHANGELOG.md</changelog_path>"},
      Row{Fault::kSkipUnquoted, "\"Skip\"", "Skip"},
      Row{Fault::kOldAndBtsMissing, "<old>1.10.9</old>", "<new>1.10.10</new>"},
      Row{Fault::kOldAndBtsMissing, "### BTS", "behind-the-scenes"},
      Row{Fault::kOldDateLeft, "{new_date}", "{old_date}"},
      Row{Fault::kClosingTagMissingAndNewDateLeft, "</xav-version-changelog>", "{new_date}"},
      Row{Fault::kStepCounts1And0, "<step_count>2</step_count>",
          "<step_count>1</step_count><step_count>0</step_count>"},
      Row{Fault::kInitSignoffEnvelope, "INIT_SIGNOFF", "<event type=\"init_signoff\">"},
      Row{Fault::kInitSignoffEnvelopeCapitals, "init_signoff", "<EVENT TYPE=\"INIT_SIGNOFF\">"},
  };
  for (const Row& row : kRows) {
    const std::string text = block(row.fault);
    // Absence alone would also hold for an empty block, so the second check is needed to show that
    // the rest survived.
    HARNESS_CHECK_MSG(!contains(text, row.gone), "{} keeps {}", faults::fault_name(row.fault),
                      row.gone);
    HARNESS_CHECK_MSG(contains(text, row.present), "{} lacks {}", faults::fault_name(row.fault),
                      row.present);
  }
}

HARNESS_CASE(step_count_faults_count_as_named) {
  const auto one_entry = tovin::changelog::parse(support::kChangelogWithoutNewEntry);
  // Zero shows that no minimum is applied when no entry falls in the range.
  HARNESS_CHECK_EQ(faults::raw_step_count(one_entry, v("1.10.9"), v("1.10.10")), std::uint64_t{0},
                   "no entry for the new version");
  // From 1.10.5 the count is 6 with the old version and 5 without it; from 1.10.9 it is 2, where
  // tovin's own block says 1.
  HARNESS_CHECK(
      contains(block(Fault::kStepCountIncludesOld, "1.10.5"), "<step_count>6</step_count>"));
  HARNESS_CHECK(contains(block(Fault::kStepCountIncludesOld), "<step_count>2</step_count>"));
  HARNESS_CHECK(
      contains(block(Fault::kStepCountUnfloored, "1.10.5"), "<step_count>5</step_count>"));
}

// The two UTF-16 sentinels fail different checks: one is no UTF-8 text at all, the other is text
// that lacks the version.
HARNESS_CASE(utf16_sentinels_differ_in_the_way_they_fail) {
  const std::string with_bom = faults::utf16le(R"({"version":"1.10.10"})", true);
  const std::string without_bom = faults::utf16le(R"({"version":"1.10.10"})", false);
  // The mark's bytes FF and FE never occur in UTF-8. Without the mark, only ASCII and zero bytes
  // remain, which are valid UTF-8.
  HARNESS_CHECK(!utf8::is_valid(with_bom));
  HARNESS_CHECK(utf8::is_valid(without_bom));
  // A zero byte follows each character, so the version is no longer one contiguous string.
  HARNESS_CHECK(!contains(without_bom, "1.10.10"));
}

HARNESS_CASE(kept_sentinels_hold_old_text_beside_new_version) {
  // The raw string needs its own delimiter because the text contains a parenthesis followed by a
  // quote, which would otherwise end it early.
  const std::string kept =
      faults::sentinel_keeping_previous("1.10.10", R"json({"version":"$(echo pwned)"})json");
  // Quotes inside the kept text are escaped, so the unescaped version pair can only be the new
  // one.
  HARNESS_CHECK(contains(kept, "$(echo pwned)") && contains(kept, "\"version\":\"1.10.10\""));
  HARNESS_CHECK(!contains(faults::spaced_sentinel("1.10.9"), R"("version":"1.10.9")"));
  HARNESS_CHECK(contains(faults::sentinel_with_extra_field("1.10.9"), R"("version":"1.10.9")"));
}

HARNESS_CASE(refusal_texts_mention_semver_as_named) {
  // Lowering the text first makes the search ignore case, so the mixed-case wording still counts
  // as a mention.
  const auto lower = [](Fault fault) {
    return testkit::lower_for_ascii_search(faults::refusal_text(fault, "x"));
  };
  HARNESS_CHECK(contains(lower(Fault::kNone), "semver"));
  HARNESS_CHECK(contains(faults::refusal_text(Fault::kRemindSemverMixedCase, "x"), "SemVer"));
  HARNESS_CHECK(contains(lower(Fault::kRemindSemverMixedCase), "semver"));
  // Lowered as well, so that no spelling of the word can slip through.
  HARNESS_CHECK(!contains(lower(Fault::kRemindRefusalWithoutSemver), "semver"));
}

// A case missing from this list is not part of the table the test program receives.
constexpr std::array kCases = {
    every_fault_has_its_own_name_case,
    without_a_fault_the_block_is_tovins_case,
    block_faults_change_what_they_name_case,
    step_count_faults_count_as_named_case,
    utf16_sentinels_differ_in_the_way_they_fail_case,
    kept_sentinels_hold_old_text_beside_new_version_case,
    refusal_texts_mention_semver_as_named_case,
};

}  // namespace
}  // namespace faulty_output_test

// The array has static storage, so the returned span stays valid after the call.
std::span<const harness::TestCase> faulty_output_tests() {
  return faulty_output_test::kCases;
}

}  // namespace faults_test
