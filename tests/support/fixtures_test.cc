// The fixture writers: sentinel, changelog and perches, byte for byte.
#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.h"
#include "testkit/files.h"
#include "testkit/system.h"
#include "tests/support/changelog_fixture.h"
#include "tests/support/perch_fixture.h"
#include "tests/support/sandbox.h"
#include "tests/support/sentinel.h"
#include "tests/support/support_test_tables.h"

namespace support_test {
namespace fixtures_test {
namespace {

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& path) {
  return testkit::value_of(testkit::read_file(path));
}

std::vector<std::string> entry_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives entries in no specified order, so the names are sorted to compare
  // equal to a list written in alphabetical order.
  std::sort(names.begin(), names.end());
  return names;
}

HARNESS_CASE_SCOPE(fixtures);

HARNESS_CASE(sentinel_bytes_are_exact_and_unescaped) {
  auto lock = ENV_LOCK.acquire();  // the sandbox reads TMPDIR
  const support::Sandbox sandbox;
  const fs::path& home = sandbox.path();
  HARNESS_CHECK_EQ(support::read_sentinel(home), std::optional<std::string>(),
                   "no sentinel before one is written");
  support::write_sentinel(home, "1.10.9");
  // The text before the version is 12 bytes and the text after it 2, so 1.10.9 with its 6 bytes
  // makes 20 and 1.10.10 makes 21.
  HARNESS_CHECK_EQ(file_bytes(home / "last-seen-version.json"), R"({"version":"1.10.9"})",
                   "20 bytes for 1.10.9");
  support::write_sentinel(home, "1.10.10");
  HARNESS_CHECK_EQ(file_bytes(support::sentinel_path(home)), R"({"version":"1.10.10"})",
                   "21 bytes for 1.10.10, replacing the longer text");
  // The quote inside the version ends the JSON string early, so the file is not valid JSON; the
  // check pins that the writer puts the text in as given.
  support::write_sentinel(home, R"(1."0)");
  HARNESS_CHECK_EQ(file_bytes(support::sentinel_path(home)), R"({"version":"1."0"})",
                   "the version goes in unescaped");
  support::write_sentinel_raw(home, "not-json-at-all-just-garbage");
  HARNESS_CHECK_EQ(support::read_sentinel(home),
                   std::optional<std::string>("not-json-at-all-just-garbage"), "raw text back");
  // The byte 0xFF can neither start nor continue a UTF-8 sequence, so the file is there but gives
  // no text.
  support::write_sentinel_raw(home, "\xFF\xFE{\0}");
  HARNESS_CHECK_EQ(support::read_sentinel(home), std::optional<std::string>(),
                   "a sentinel that is not UTF-8 reads as none");
  // The file has to go first, because create_directory does not replace an existing file.
  std::filesystem::remove(support::sentinel_path(home));
  std::filesystem::create_directory(support::sentinel_path(home));
  HARNESS_CHECK_EQ(support::read_sentinel(home), std::optional<std::string>(),
                   "a directory in the sentinel's place cannot be read");
}

HARNESS_CASE(changelog_is_312_bytes_whatever_was_there) {
  auto lock = ENV_LOCK.acquire();  // the sandbox reads TMPDIR
  const support::Sandbox sandbox;
  // The old content is longer than the new: a write that did not truncate would leave 688 old
  // bytes after the 312 new ones and fail the size check.
  testkit::write_file_for_case(sandbox.path() / "CHANGELOG.md", std::string(1000, 'x'));
  support::write_changelog(sandbox.path());
  const std::string bytes = file_bytes(sandbox.path() / "CHANGELOG.md");
  HARNESS_CHECK_EQ(bytes.size(), std::size_t{312}, "size");
  HARNESS_CHECK_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 25, "25 lines");
  // A text-mode write on Windows would turn each newline into CR LF; this check and the size rule
  // that out.
  HARNESS_CHECK(bytes.find('\r') == std::string::npos);
  HARNESS_CHECK(bytes.starts_with("# Changelog\n\n## [1.10.10] - 2026-05-16\n"));
  HARNESS_CHECK(bytes.ends_with("## [1.10.5] - 2026-05-11\n\n- Entry for 1.10.5.\n"));
}

HARNESS_CASE(perch_record_is_174_bytes_with_this_process_id) {
  auto lock = ENV_LOCK.acquire();  // the sandbox reads TMPDIR
  const support::Sandbox sandbox;
  const fs::path& home = sandbox.path();
  support::make_perch(home, "test-tovin");
  const fs::path dir = home / "tovinery" / "test-tovin";
  const unsigned pid = static_cast<unsigned>(testkit::sys::current_process_id());
  // Doubled braces stand for single ones in a fmt format string, and {0} puts the same id in both
  // places, since the record names this process as its own parent. The whole text is compared, so
  // field order and spacing count too.
  const std::string expected = fmt::format(
      R"({{"tovin_id":"test-tovin","started":"2026-05-17 00:00:00 PDT","pid":{0},"parent_pid":{0},)"
      R"("mode":"listen","session_id":"test-session","state":"listener","project_history":[]}})",
      pid);
  // The fixed text is 166 bytes and the id appears twice: 166 + 2 * 4 = 174 for a process id of
  // 1234, and 176 for a five-digit one. This checks the expected text itself before it is compared
  // with the file.
  HARNESS_CHECK_EQ(expected.size(), 166 + 2 * std::to_string(pid).size(),
                   "174 bytes for a four-digit id");
  HARNESS_CHECK_EQ(file_bytes(dir / "info.json"), expected, "info.json");
  HARNESS_CHECK_EQ(file_bytes(dir / "ready"), "", "ready is empty");
  HARNESS_CHECK(entry_names(dir) == (std::vector<std::string>{"info.json", "ready"}));

  // Laying it again replaces what was changed in between.
  testkit::write_file_for_case(dir / "info.json", "{}");
  // Text that is not empty makes the second call prove that it truncates `ready` rather than
  // leaving an existing file alone.
  testkit::write_file_for_case(dir / "ready", "stale");
  support::make_perch(home, "test-tovin");
  HARNESS_CHECK_EQ(file_bytes(dir / "info.json"), expected, "info.json after the second call");
  HARNESS_CHECK_EQ(file_bytes(dir / "ready"), "", "ready after the second call");
}

HARNESS_CASE(live_perch_lays_two_perches_side_by_side) {
  auto lock = ENV_LOCK.acquire();  // the sandbox reads TMPDIR
  const support::Sandbox sandbox;
  const fs::path& home = sandbox.path();
  support::make_live_perch(home, "test-live");
  HARNESS_CHECK(entry_names(home) == (std::vector<std::string>{"tovinery"}));
  HARNESS_CHECK(entry_names(home / "tovinery") ==
                (std::vector<std::string>{"test-live", "test-live-psyche"}));
  const unsigned pid = static_cast<unsigned>(testkit::sys::current_process_id());
  const std::array<std::pair<std::string, std::string>, 2> records = {{
      {"test-live", R"("mode":"live","session_id":"test-session-live","state":"live")"},
      {"test-live-psyche",
       R"("mode":"psyche","session_id":"test-session-psyche","state":"psyche")"},
  }};
  // Only the name and the middle fields differ between the two records; `fields` goes in as an
  // argument, so fmt does not read it as part of the format string.
  for (const auto& [name, fields] : records) {
    const fs::path dir = home / "tovinery" / name;
    HARNESS_CHECK(entry_names(dir) == (std::vector<std::string>{"info.json", "ready"}));
    HARNESS_CHECK_EQ(file_bytes(dir / "ready"), "", "ready of {}", name);
    HARNESS_CHECK_EQ(
        file_bytes(dir / "info.json"),
        fmt::format(R"({{"tovin_id":"{}","started":"2026-05-17 00:00:00 PDT","pid":{},)"
                    R"("parent_pid":{},{},"project_history":[]}})",
                    name, pid, pid, fields),
        "info.json of {}", name);
  }
}

// Runs `call`, which must fail the case; gives where the failure says it happened.
template <typename Call>
harness::SourceLocation failure_location(Call call) {
  try {
    call();
  } catch (const harness::Failure& failure) {
    return failure.where();
  }
  // This stands outside the try block, so the failure raised here is not caught above and taken
  // for the fixture's own.
  HARNESS_FAIL("the fixture did not fail");
}

// A fixture that cannot do its work fails the case at the statement that called it, like a failed
// check, so the report points into the case.
HARNESS_CASE(fixture_errors_name_the_calling_statement) {
  auto lock = ENV_LOCK.acquire();
  // Below a regular file nothing can be made, whoever runs the test.
  const support::Sandbox sandbox;
  testkit::write_file_for_case(sandbox.path() / "file", "");
  const fs::path nowhere = sandbox.path() / "file" / "home";
  struct Row {
    std::string_view label;
    // Comes from the fixture's location argument. For make_perch, for instance, that defaults to
    // SourceLocation::current(), evaluated at the call, so it should name the line of the call.
    harness::SourceLocation where;
    unsigned line;
  };
  // Each call stands on the line that __LINE__ names beside it.
  // clang-format off
  const Row rows[] = {
      {"write_sentinel", failure_location([&] { support::write_sentinel(nowhere, "1"); }), __LINE__},
      {"write_sentinel_raw", failure_location([&] { support::write_sentinel_raw(nowhere, "x"); }), __LINE__},
      {"write_changelog", failure_location([&] { support::write_changelog(nowhere); }), __LINE__},
      {"make_perch", failure_location([&] { support::make_perch(nowhere, "p"); }), __LINE__},
      {"make_live_perch", failure_location([&] { support::make_live_perch(nowhere, "p"); }), __LINE__},
      {"write_file", failure_location([&] { testkit::write_file_for_case(nowhere / "f", "x"); }), __LINE__},
  };
  // clang-format on
  for (const Row& row : rows) {
    // The compiler may record the file with a longer or shorter leading path, so only its end is
    // compared; the line must match exactly.
    HARNESS_CHECK_MSG(
        std::string_view(row.where.file).ends_with("tests/support/fixtures_test.cc") &&
            row.where.line == row.line,
        "{} failed at {}:{}, not at line {} of this file", row.label, row.where.file,
        row.where.line, row.line);
  }
}

// The array's size is deduced from the list; fixtures_tests() gives out a case only when its _case
// object stands here.
constexpr std::array kTests = {
    sentinel_bytes_are_exact_and_unescaped_case,
    changelog_is_312_bytes_whatever_was_there_case,
    perch_record_is_174_bytes_with_this_process_id_case,
    live_perch_lays_two_perches_side_by_side_case,
    fixture_errors_name_the_calling_statement_case,
};

}  // namespace
}  // namespace fixtures_test

// The span stays valid after the return because it refers to a constant with static storage
// duration.
std::span<const harness::TestCase> fixtures_tests() {
  return fixtures_test::kTests;
}

}  // namespace support_test
