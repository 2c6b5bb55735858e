/*
 * Exercises perch lookup by session id and by name against real directories built afresh under
 * temporary homes. The cases lay out perches with `make_perch`, overwrite or add `info.json` files
 * where a record must be odd, and then compare the perch found. Where diagnostics matter, a lambda
 * collects each line into `said`, so that a case can check both what is reported and what stays
 * silent. `perch_cases` at the end gathers the cases into one table for the test registry.
 */
#include "tovin/perch.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <vector>

#include "harness/harness.h"
#include "testkit/files.h"
#include "tovin/test_registry.h"
#include "tovin/test_support.h"

namespace tovin::perch {
namespace {

HARNESS_CASE_SCOPE(perch::tests);

HARNESS_CASE(resolves_past_corrupt_and_missing_records) {
  testing::TempDir home;
  // Names sort before the good perch, so a resolver that stops at the first problem fails.
  const std::filesystem::path corrupt = home.path() / "tovinery" / "a-corrupt";
  std::filesystem::create_directories(corrupt);
  // The trailing comma and missing brace make this invalid JSON, though it spells the very session
  // id sought; a plain text search would wrongly match it.
  testkit::write_file_for_case(corrupt / "info.json", R"({"session_id":"test-session",)");
  std::filesystem::create_directories(home.path() / "tovinery" / "b-no-record");
  const std::filesystem::path wrong_type = home.path() / "tovinery" / "c-wrong-type";
  std::filesystem::create_directories(wrong_type);
  // Valid JSON, but `session_id` is a number, so `record_from` gives no record and the perch is
  // reported.
  testkit::write_file_for_case(wrong_type / "info.json", R"({"session_id":42})");
  // A plain file cannot be opened as a perch directory, so it is passed over without a line, even
  // though its content is the session id.
  testkit::write_file_for_case(home.path() / "tovinery" / "d-stray-file", "test-session");
  testing::make_perch(home.path(), "e-other", "other-session");
  const std::filesystem::path good = testing::make_perch(home.path(), "test-tovin", "test-session");

  std::vector<std::string> said;
  const Perch found = harness::value_of(resolve_by_session(
      home.path(), "test-session", [&said](std::string_view line) { said.emplace_back(line); }));
  HARNESS_CHECK_EQ(found.name, std::string("test-tovin"), "resolved perch");
  // The unusable records are named; a missing one and other sessions' perches are not.
  HARNESS_CHECK_EQ(said.size(), 2u, "diagnostics: {}", fmt::join(said, " / "));
  // The two lines come in directory order, which is arbitrary, so either of them may be the one
  // naming `a-corrupt`.
  HARNESS_CHECK_MSG(said[0].find("a-corrupt") != std::string::npos ||
                        said[1].find("a-corrupt") != std::string::npos,
                    "the corrupt record is named: {}", fmt::join(said, " / "));
  HARNESS_CHECK_EQ(found.dir.string(), good.string(), "perch directory");
  HARNESS_CHECK_EQ(found.record.mode, std::string("listen"), "mode");
  HARNESS_CHECK_EQ(found.spool_path().string(), (good / "spool.db").string(), "spool path");
}

HARNESS_CASE(resolves_nothing_without_a_match) {
  testing::TempDir home;
  HARNESS_CHECK(!resolve_by_session(home.path(), "test-session").has_value());  // no tovinery
  testing::make_perch(home.path(), "test-tovin", "test-session");
  // This perch carries an empty session id, so the empty lookup below has something it could
  // wrongly match; `resolve_by_session` returns before comparing.
  testing::make_perch(home.path(), "blank", "");
  HARNESS_CHECK(!resolve_by_session(home.path(), "").has_value());
  // A prefix must not match. The sought id has 9 bytes, so the 12-byte "test-session" in the
  // record is marked as cut and the perch is skipped.
  HARNESS_CHECK(!resolve_by_session(home.path(), "test-sess").has_value());
  HARNESS_CHECK(!resolve_by_session(home.path(), "../test-tovin").has_value());
  HARNESS_CHECK(!resolve_by_session(home.path(), "test-tovin").has_value());  // a name, no session

  // `tovinery` as a plain file is no perch directory.
  testing::TempDir other;
  testkit::write_file_for_case(other.path() / "tovinery", "");
  HARNESS_CHECK(!resolve_by_session(other.path(), "test-session").has_value());
}

// A record grown by a long history names its session whatever its size or escapes; a session id
// longer than the one sought is another session's, and is not even kept.
HARNESS_CASE(records_of_any_size_name_their_session) {
  // Builds a record with filler on both sides of the id, so a case can make either side huge.
  // Doubled braces are how the format string prints single ones.
  const auto record = [](std::string_view before, std::string_view session,
                         std::string_view after) {
    return fmt::format(R"({{"project_history":[{}],"session_id":"{}","mode":"live","more":[{}]}})",
                       before, session, after);
  };
  // Gives at least `bytes` bytes of comma-separated JSON strings, as the loop stops only once that
  // size is reached. In these raw literals the backslashes belong to the JSON: `\\n` is an escaped
  // backslash and the letter n, not a newline.
  const auto escaped_paths = [](std::size_t bytes) {
    std::string paths = R"("C:\\Users\\someone\\p")";
    while (paths.size() < bytes) {
      paths += R"(,"C:\\Users\\someone\\projects\\n\u00e9")";
    }
    return paths;
  };
  const std::size_t kMiB = std::size_t{1} << 20;
  struct Case {
    std::string_view label;
    std::string text;
    bool found;
  };
  // The limit passed down is the 12 bytes of "test-session". The escaped id takes 17 bytes in the
  // file yet must match, so length and equality have to be judged on the decoded text.
  // "test-session-2" decodes to 14 bytes and is left out as too long.
  const Case kCases[] = {
      {"60,000 escaped paths", record(escaped_paths(1860000), "test-session", ""), true},
      {"17 MiB after the id",
       record("", "test-session", fmt::format(R"("{}")", std::string(17 * kMiB, 'p'))), true},
      {"the id after 17 MiB of escaped strings",
       record(escaped_paths(17 * kMiB), "test-session", ""), true},
      {"the id escaped", record("", "test\\u002dsession", ""), true},
      {"a longer id", record("", "test-session-2", ""), false},
      {"a longer id, 17 MiB of it", record("", std::string(17 * kMiB, 't'), ""), false},
  };
  for (const Case& c : kCases) {
    testing::TempDir home;
    // The perch starts out registered to "other" and its record is then overwritten, so a match
    // can come only from the text of the case.
    const std::filesystem::path perch = testing::make_perch(home.path(), "test-tovin", "other");
    testkit::write_file_for_case(perch / "info.json", c.text);
    std::vector<std::string> said;
    const std::optional<Perch> found = resolve_by_session(
        home.path(), "test-session", [&said](std::string_view line) { said.emplace_back(line); });
    HARNESS_CHECK_EQ(found.has_value(), c.found, "a record with {}", c.label);
    if (found) {
      // `mode` follows the id in the record, so this also shows that reading goes on past the id.
      HARNESS_CHECK_EQ(found->record.mode, std::string("live"), "mode of a record with {}",
                       c.label);
    }
    // An id that is too long still makes a valid record, only one of another session, so it must
    // not be reported as unusable.
    HARNESS_CHECK_EQ(said.size(), 0u, "diagnostics for a record with {}", c.label);
  }
}

// The perches are made in an order where the expected one is neither first nor last, so creation
// order cannot pass for the name comparison.
HARNESS_CASE(several_matches_pick_the_first_name) {
  testing::TempDir home;
  testing::make_perch(home.path(), "zeta", "shared");
  testing::make_perch(home.path(), "alpha", "shared");
  testing::make_perch(home.path(), "mid", "shared");
  HARNESS_CHECK_EQ(harness::value_of(resolve_by_session(home.path(), "shared")).name,
                   std::string("alpha"), "stable choice");
}

HARNESS_CASE(finds_by_name_within_tovinery_only) {
  testing::TempDir home;
  testing::make_perch(home.path(), "test-live", "s", "live");
  testing::make_perch(home.path(), "test-live-psyche", "p", "psyche");
  HARNESS_CHECK_EQ(harness::value_of(find_by_name(home.path(), "test-live-psyche")).record.mode,
                   std::string("psyche"), "companion found");
  // If joined to the directory path, the last two names would lead back to a real perch, so
  // finding nothing shows that the name itself was refused.
  for (std::string_view bad : {"", ".", "..", "../tovinery/test-live", "test-live/../test-live"}) {
    HARNESS_CHECK_MSG(!find_by_name(home.path(), bad).has_value(), "name {:?}", bad);
  }
#ifdef _WIN32
  // These go straight to `is_valid_name`, because `find_by_name` would also give nothing for a
  // directory that merely does not exist.
  for (std::string_view bad : {"..\\tovinery\\test-live", "test-live:stream", "C:test-live"}) {
    HARNESS_CHECK_MSG(!is_valid_name(bad), "name {:?}", bad);
  }
#endif
  HARNESS_CHECK(!find_by_name(home.path(), "absent").has_value());
}

}  // namespace
}  // namespace tovin::perch

namespace tovin::testing {

// A new case has to be added to this table to be part of the span. The array is static, so the
// span stays valid after the return.
std::span<const harness::TestCase> perch_cases() {
  static constexpr harness::TestCase kCases[] = {
      perch::resolves_past_corrupt_and_missing_records_case,
      perch::resolves_nothing_without_a_match_case,
      perch::records_of_any_size_name_their_session_case,
      perch::several_matches_pick_the_first_name_case,
      perch::finds_by_name_within_tovinery_only_case,
  };
  return kCases;
}

}  // namespace tovin::testing
