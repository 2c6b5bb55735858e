#include "tovin/sentinel.h"

#include <sys/stat.h>

#include <string>

#include "harness/harness.h"
#include "testkit/files.h"
#include "tovin/json_object.h"
#include "tovin/test_registry.h"
#include "tovin/test_support.h"

namespace tovin::sentinel {
namespace {

semver::Version v(std::string_view text) {
  return harness::value_of(semver::parse(text));
}

const char* state_name(State s) {
  switch (s) {
    case State::kAbsent:
      return "absent";
    case State::kMalformed:
      return "malformed";
    case State::kUnreadable:
      return "unreadable";
    case State::kValid:
      return "valid";
  }
  return "?";
}

HARNESS_CASE_SCOPE(sentinel::tests);

HARNESS_CASE(reads_each_kind_of_file) {
  struct Case {
    std::string_view label;
    std::optional<std::string> content;  // none: no file
    State state;
    std::string_view version;  // for kValid
  };
  const Case kCases[] = {
      {"no file", std::nullopt, State::kAbsent, ""},
      {"compact", R"({"version":"1.10.9"})", State::kValid, "1.10.9"},
      {"spaced, extra members", "{ \"other\": 1, \"version\" : \"2.0.0-rc.1\" }\n", State::kValid,
       "2.0.0-rc.1"},
      {"shell text as version", R"json({"version":"$(echo pwned)"})json", State::kMalformed, ""},
      {"not JSON", "not-json-at-all-just-garbage", State::kMalformed, ""},
      {"empty file", "", State::kMalformed, ""},
      {"JSON string", R"("1.10.9")", State::kMalformed, ""},
      {"array", R"(["1.10.9"])", State::kMalformed, ""},
      {"no version member", R"({"ver":"1.10.9"})", State::kMalformed, ""},
      {"number version", R"({"version":1.1})", State::kMalformed, ""},
      {"v prefix", R"({"version":"v1.10.9"})", State::kMalformed, ""},
      {"not UTF-8", std::string("{\"version\":\"1.10.9\xff\"}"), State::kMalformed, ""},
  };
  for (const Case& c : kCases) {
    testing::TempDir home;
    if (c.content) {
      testkit::write_file_for_case(path_in(home.path()), *c.content);
    }
    const Reading reading = read(home.path());
    HARNESS_CHECK_EQ(std::string(state_name(reading.state)), std::string(state_name(c.state)),
                     "state for {}", c.label);
    if (c.state == State::kValid) {
      HARNESS_CHECK_EQ(harness::value_of(reading.version).text, std::string(c.version),
                       "version for {}", c.label);
    }
  }
}

// A sentinel holding 1.10.9, padded to exactly `size` bytes; `pad_head` starts the padding.
std::string padded_sentinel(std::size_t size, std::string_view pad_head = "") {
  const std::string head = std::string(R"({"version":"1.10.9","pad":")") + std::string(pad_head);
  const std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// Up to the bound a padded sentinel is read like any other; past it, it is neither taken for
// malformed (which would replace it and lose its notice) nor read: it is left alone, and said so.
HARNESS_CASE(reads_up_to_its_size_bound) {
  testing::TempDir home;
  testkit::write_file_for_case(path_in(home.path()), padded_sentinel(kMaxBytes));
  const Reading at_bound = read(home.path());
  HARNESS_CHECK_EQ(std::string(state_name(at_bound.state)), std::string("valid"), "at the bound");
  HARNESS_CHECK_EQ(harness::value_of(at_bound.version).text, std::string("1.10.9"),
                   "version at the bound");

  // Past the size bound, and past the parser's bound for a sentinel that is not plainly written.
  for (const std::string& past :
       {padded_sentinel(kMaxBytes + 1), padded_sentinel(json_object::kMaxParsedBytes + 1, "\\n")}) {
    testkit::write_file_for_case(path_in(home.path()), past);
    const Reading over = read(home.path());
    HARNESS_CHECK_EQ(std::string(state_name(over.state)), std::string("unreadable"),
                     "{} bytes past the bound", past.size());
    HARNESS_CHECK_MSG(over.problem.find("left as it is") != std::string::npos,
                      "the problem says what becomes of it: {}", over.problem);
  }
}

HARNESS_CASE(writes_compact_json_atomically_over_the_old_file) {
  testing::TempDir home;
  testkit::write_file_for_case(path_in(home.path()),
                               "not-json-at-all-just-garbage, and longer than JSON");
  HARNESS_CHECK(write(home.path(), v("1.10.10")).is_ok());
  HARNESS_CHECK_EQ(testkit::read_file(path_in(home.path())),
                   std::string(R"({"version":"1.10.10"})"), "sentinel bytes");
  // Only the sentinel remains: the temporary file was renamed, not copied.
  HARNESS_CHECK_EQ(testkit::list_dir(home.path()).size(), 1u, "files in home");
  struct stat st {};
  HARNESS_CHECK(::stat(path_in(home.path()).c_str(), &st) == 0);
  HARNESS_CHECK_EQ(st.st_mode & 0777, 0644u, "mode");
  HARNESS_CHECK_EQ(read(home.path()).state == State::kValid, true, "reads back");
}

HARNESS_CASE(failed_write_leaves_nothing_behind) {
  testing::TempDir dir;
  const std::filesystem::path missing_home = dir.path() / "no-such-home";
  const Status written = write(missing_home, v("1.10.10"));
  HARNESS_CHECK(!written.is_ok());
  HARNESS_CHECK_MSG(!written.message().empty(), "a failure carries a message");
  HARNESS_CHECK(testkit::list_dir(dir.path()).empty());

  // A directory in the sentinel's place cannot be replaced; the temporary file is removed.
  std::filesystem::create_directory(path_in(dir.path()));
  HARNESS_CHECK(!write(dir.path(), v("1.10.10")).is_ok());
  const std::vector<std::string> names = testkit::list_dir(dir.path());
  HARNESS_CHECK_EQ(names.size(), 1u, "entries after the failed write");
  HARNESS_CHECK_EQ(names[0], std::string("last-seen-version.json"), "the only entry");
}

}  // namespace
}  // namespace tovin::sentinel

namespace tovin::testing {

std::span<const harness::TestCase> sentinel_cases() {
  static constexpr harness::TestCase kCases[] = {
      sentinel::reads_each_kind_of_file_case,
      sentinel::reads_up_to_its_size_bound_case,
      sentinel::writes_compact_json_atomically_over_the_old_file_case,
      sentinel::failed_write_leaves_nothing_behind_case,
  };
  return kCases;
}

}  // namespace tovin::testing
