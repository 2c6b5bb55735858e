#include "tovin/perch.h"

#include <string>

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
  testkit::write_file_for_case(corrupt / "info.json", R"({"session_id":"test-session",)");
  std::filesystem::create_directories(home.path() / "tovinery" / "b-no-record");
  const std::filesystem::path wrong_type = home.path() / "tovinery" / "c-wrong-type";
  std::filesystem::create_directories(wrong_type);
  testkit::write_file_for_case(wrong_type / "info.json", R"({"session_id":42})");
  testkit::write_file_for_case(home.path() / "tovinery" / "d-stray-file", "test-session");
  testing::make_perch(home.path(), "e-other", "other-session");
  const std::filesystem::path good = testing::make_perch(home.path(), "test-tovin", "test-session");

  const Perch found = harness::value_of(resolve_by_session(home.path(), "test-session"));
  HARNESS_CHECK_EQ(found.name, std::string("test-tovin"), "resolved perch");
  HARNESS_CHECK_EQ(found.dir.string(), good.string(), "perch directory");
  HARNESS_CHECK_EQ(found.record.mode, std::string("listen"), "mode");
  HARNESS_CHECK_EQ(found.spool_path().string(), (good / "spool.db").string(), "spool path");
}

HARNESS_CASE(resolves_nothing_without_a_match) {
  testing::TempDir home;
  HARNESS_CHECK(!resolve_by_session(home.path(), "test-session").has_value());  // no tovinery
  testing::make_perch(home.path(), "test-tovin", "test-session");
  testing::make_perch(home.path(), "blank", "");
  HARNESS_CHECK(!resolve_by_session(home.path(), "").has_value());
  HARNESS_CHECK(!resolve_by_session(home.path(), "test-sess").has_value());
  HARNESS_CHECK(!resolve_by_session(home.path(), "../test-tovin").has_value());
  HARNESS_CHECK(!resolve_by_session(home.path(), "test-tovin").has_value());  // a name, no session

  // `tovinery` as a plain file is no perch directory.
  testing::TempDir other;
  testkit::write_file_for_case(other.path() / "tovinery", "");
  HARNESS_CHECK(!resolve_by_session(other.path(), "test-session").has_value());
}

// A record grown by a long history still names its session up to the bound; past it the record
// is skipped, never read.
HARNESS_CASE(resolves_records_up_to_their_size_bound) {
  const auto record_of_size = [](std::size_t size) {
    const std::string head = R"({"session_id":"test-session","project_history":[")";
    const std::string tail = R"("]})";
    return head + std::string(size - head.size() - tail.size(), 'p') + tail;
  };
  testing::TempDir home;
  const std::filesystem::path perch = testing::make_perch(home.path(), "test-tovin", "other");
  testkit::write_file_for_case(perch / "info.json", record_of_size(kMaxRecordBytes));
  HARNESS_CHECK_EQ(harness::value_of(resolve_by_session(home.path(), "test-session")).name,
                   std::string("test-tovin"), "a record at the bound");
  testkit::write_file_for_case(perch / "info.json", record_of_size(kMaxRecordBytes + 1));
  HARNESS_CHECK_MSG(!resolve_by_session(home.path(), "test-session").has_value(),
                    "a record one byte past the bound is skipped");
}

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
  for (std::string_view bad : {"", ".", "..", "../tovinery/test-live", "test-live/../test-live"}) {
    HARNESS_CHECK_MSG(!find_by_name(home.path(), bad).has_value(), "name {:?}", bad);
  }
  HARNESS_CHECK(!find_by_name(home.path(), "absent").has_value());
}

}  // namespace
}  // namespace tovin::perch

namespace tovin::testing {

std::span<const harness::TestCase> perch_cases() {
  static constexpr harness::TestCase kCases[] = {
      perch::resolves_past_corrupt_and_missing_records_case,
      perch::resolves_nothing_without_a_match_case,
      perch::resolves_records_up_to_their_size_bound_case,
      perch::several_matches_pick_the_first_name_case,
      perch::finds_by_name_within_tovinery_only_case,
  };
  return kCases;
}

}  // namespace tovin::testing
