// version_changelog's registry seen through its JSON listing: every descriptor names the case's
// own file and the span of its name on the line that defines it.
#include <array>
#include <filesystem>
#include <sstream>
#include <string>

#include "harness/harness.h"
#include "testkit/command.h"
#include "testkit/files.h"
#include "testkit/json_text.h"
#include "testkit/system.h"
#include "tests/support/case_count.h"
#include "tests/support/support_test_tables.h"
#include "tests/support/tovin_locate.h"

namespace support_test {
namespace registry_test {
namespace {

namespace fs = std::filesystem;

// Line `number` (from 1) of `text`, without its line end.
std::string line_of(const std::string& text, unsigned number) {
  std::istringstream in(text);
  std::string line;
  // Each pass overwrites the last line read, so what remains is the one wanted; for 0 the loop
  // never runs and the result is empty.
  for (unsigned i = 0; i < number && std::getline(in, line); ++i) {
  }
  return line;
}

HARNESS_CASE_SCOPE(registry);

// Read from the source root, where the suite's tests run.
HARNESS_CASE(listing_names_each_cases_own_file_and_line) {
  // The suite is looked for beside this test's own executable, so both must be built into the same
  // directory.
  const fs::path suite = support::current_locate_inputs().own_executable.parent_path() /
                         ("version_changelog" + std::string(testkit::sys::kExecutableSuffix));
  testkit::Result<testkit::Output> run =
      testkit::Command({testkit::sys::path_to_utf8(suite), "--list", "--format", "json", "-Z",
                        "unstable-options"})
          .run();
  HARNESS_CHECK(run.ok());
  HARNESS_CHECK_EQ(run.value().status.code(), 0, "listing status");

  std::istringstream events(run.value().stdout_bytes);
  int cases = 0;
  for (std::string event; std::getline(events, event);) {
    const testkit::JsonReading json = testkit::read_json(event);
    HARNESS_CHECK_MSG(json.is_json(), "listing line is not JSON ({}): {}", json.error, event);
    // The listing holds one JSON object per line; a line of another type must still parse, but is
    // neither counted nor checked for a location.
    if (json.string("type") != "test") {
      continue;
    }
    ++cases;
    const std::string name = harness::value_of(json.string("name"));
    const std::string file = harness::value_of(json.string("source_path"));
    const auto line = static_cast<unsigned>(harness::value_of(json.integer("start_line")));
    const auto start = static_cast<unsigned>(harness::value_of(json.integer("start_col")));
    // A location taken from a shared header or helper instead of the case's own file fails here.
    HARNESS_CHECK_MSG(file.starts_with("tests/cases_") && file.ends_with(".cc"),
                      "{} is listed in {}, not in the file of its case", name, file);
    HARNESS_CHECK_EQ(static_cast<unsigned>(harness::value_of(json.integer("end_line"))), line,
                     "{}: one line", name);
    // Columns count from 1 and the end is exclusive: in "HARNESS_CASE(abc) {" the name starts at
    // 14 and ends at 17.
    HARNESS_CHECK_EQ(static_cast<unsigned>(harness::value_of(json.integer("end_col"))),
                     start + name.size(), "{}: name span", name);
    const std::string declaring = line_of(testkit::value_of(testkit::read_file(file)), line);
    // The test for 1 comes first because 0 - 1 would wrap and make substr throw. Taking one
    // character more than the name, "abc)" in that example, rejects a longer name that merely
    // begins the same way.
    HARNESS_CHECK_MSG(start >= 1 && declaring.substr(start - 1, name.size() + 1) == name + ")",
                      "{} at {}:{}:{} is not where it is defined: {:?}", name, file, line, start,
                      declaring);
  }
  // Without this count an empty listing would pass, since the loop would have checked nothing.
  HARNESS_CHECK_EQ(cases, support::kCaseCount, "cases listed");
}

// A case defined above reaches registry_tests only through its entry here.
constexpr std::array kTests = {
    harness::integration(listing_names_each_cases_own_file_and_line_case),
};

}  // namespace
}  // namespace registry_test

// The span stays valid after the return because the array has static storage.
std::span<const harness::TestCase> registry_tests() {
  return registry_test::kTests;
}

}  // namespace support_test
