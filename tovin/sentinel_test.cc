/*
 * Runs the sentinel's read and write against real files in temporary home directories. The reading
 * cases put chosen bytes at path_in and compare the state, and for a valid sentinel the version,
 * with what the table row expects; they cover small files, files of many mebibytes and versions on
 * both sides of the kept limit. The writing cases look at the resulting bytes, the file mode and
 * the directory listing, so that a leftover temporary file shows up as an extra entry.
 * sentinel_cases hands the cases out as one span.
 */
#include "tovin/sentinel.h"

#include <sys/stat.h>

#include <string>

#include "harness/harness.h"
#include "testkit/files.h"
#include "tovin/test_registry.h"
#include "tovin/test_support.h"

namespace tovin::sentinel {
namespace {

semver::Version v(std::string_view text) {
  return harness::value_of(semver::parse(text));
}

// States are compared by name, so that a failed check can show a word instead of a number.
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
  // Reached only by a value that is none of the enumerators; the switch has no default, so a
  // compiler can warn when a new state is missing from it.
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
  // The shell text needs the json delimiter on its raw string, because the )" after pwned would
  // end a plain one early. The row that is not UTF-8 uses an ordinary literal, where \xff is a
  // single byte; the hex escape stops there because a backslash follows.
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
    // A new directory for each row, so that a row without content finds no file from an earlier
    // one.
    testing::TempDir home;
    if (c.content) {
      testkit::write_file_for_case(path_in(home.path()), *c.content);
    }
    const Reading reading = read(home.path());
    HARNESS_CHECK_EQ(std::string(state_name(reading.state)), std::string(state_name(c.state)),
                     "state for {}", c.label);
    // Only a valid reading has its version set, so the others are not asked for one.
    if (c.state == State::kValid) {
      HARNESS_CHECK_EQ(harness::value_of(reading.version).text, std::string(c.version),
                       "version for {}", c.label);
    }
  }
}

// Whatever its size or spelling, a JSON object holding a valid version is a sentinel, and
// anything else is malformed: no size decides it.
HARNESS_CASE(reads_a_sentinel_of_any_size) {
  const std::size_t kMiB = std::size_t{1} << 20;
  struct Case {
    std::string_view label;
    std::string content;
    State state;
  };
  const Case kCases[] = {
      {"2 MiB of x", std::string(2 * kMiB, 'x'), State::kMalformed},
      {"1 MiB and a byte of junk", std::string(kMiB + 1, 'z'), State::kMalformed},
      {"the version, then 17 MiB of white space",
       R"({"version":"1.10.9")" + std::string(17 * kMiB, ' ') + "}", State::kValid},
      {"2 MiB, the version escaped",
       R"({"version":"\u0031.10.9","pad":")" + std::string(2 * kMiB, 'x') + R"("})", State::kValid},
      {"2 MiB of escapes before the version",
       R"({"pad":")" + std::string(2 * kMiB, '\\') + R"(","version":"1.10.9"})", State::kValid},
      {"17 MiB, cut short", R"({"version":"1.10.9","pad":")" + std::string(17 * kMiB, 'x'),
       State::kMalformed},
  };
  testing::TempDir home;
  for (const Case& c : kCases) {
    testkit::write_file_for_case(path_in(home.path()), c.content);
    const Reading reading = read(home.path());
    HARNESS_CHECK_EQ(std::string(state_name(reading.state)), std::string(state_name(c.state)),
                     "state for {}", c.label);
    // Holds for the malformed rows as well: size alone is no problem to report, since the long
    // member here is the padding and not the version.
    HARNESS_CHECK_EQ(reading.problem, std::string(), "problem for {}", c.label);
    if (c.state == State::kValid) {
      HARNESS_CHECK_EQ(harness::value_of(reading.version).text, std::string("1.10.9"),
                       "version for {}", c.label);
    }
  }
}

// A version of any length that tovin keeps is read as any other; one longer than that is left as it
// is, with a line to say why, since it may be a version like any other.
HARNESS_CASE(reads_long_versions_and_leaves_longer_than_kept_alone) {
  // The last two lengths sit on either side of the limit: 1,048,576 bytes are still kept and
  // 1,048,577 are not.
  const std::size_t kLengths[] = {
      255, 256, 257, 300, semver::kLongestKept, semver::kLongestKept + 1};
  testing::TempDir home;
  for (const std::size_t n : kLengths) {
    // The prefix 1.10.9- is 7 bytes, so n - 7 letters make the version exactly n bytes long; the
    // JSON around it does not count towards the limit.
    const std::string version = "1.10.9-" + std::string(n - 7, 'a');
    testkit::write_file_for_case(path_in(home.path()), R"({"version":")" + version + R"("})");
    const Reading reading = read(home.path());
    if (n <= semver::kLongestKept) {
      HARNESS_CHECK_EQ(std::string(state_name(reading.state)), std::string("valid"),
                       "state at {} bytes", n);
      HARNESS_CHECK_EQ(harness::value_of(reading.version).text, version, "version at {} bytes", n);
      HARNESS_CHECK_EQ(reading.problem, std::string(), "problem at {} bytes", n);
    } else {
      HARNESS_CHECK_EQ(std::string(state_name(reading.state)), std::string("unreadable"),
                       "state at {} bytes", n);
      // Looks for a fragment of the message that judge formats, so rewording that message has to
      // keep these words or change them here too.
      HARNESS_CHECK_MSG(reading.problem.find("longer than") != std::string::npos,
                        "problem at {} bytes: {}", n, reading.problem);
    }
  }
}

HARNESS_CASE(writes_compact_json_atomically_over_the_old_file) {
  testing::TempDir home;
  // The old content is longer than the 21 bytes that replace it, so a write over it in place
  // without truncation would leave a tail and fail the comparison below.
  testkit::write_file_for_case(path_in(home.path()),
                               "not-json-at-all-just-garbage, and longer than JSON");
  HARNESS_CHECK(write(home.path(), v("1.10.10")).is_ok());
  HARNESS_CHECK_EQ(testkit::read_file(path_in(home.path())),
                   std::string(R"({"version":"1.10.10"})"), "sentinel bytes");
  // Only the sentinel remains: the temporary file was renamed, not copied.
  HARNESS_CHECK_EQ(testkit::list_dir(home.path()).size(), 1u, "files in home");
#ifndef _WIN32  // no mode bits there: a new file takes its directory's access rights
  struct stat st {};
  // stat returns 0 on success, and only then is st filled in. The mask 0777 below drops the file
  // type bits, leaving the permissions to compare.
  HARNESS_CHECK(::stat(path_in(home.path()).c_str(), &st) == 0);
  HARNESS_CHECK_EQ(st.st_mode & 0777, 0644u, "mode");
#endif
  HARNESS_CHECK_EQ(read(home.path()).state == State::kValid, true, "reads back");
}

HARNESS_CASE(failed_write_leaves_nothing_behind) {
  testing::TempDir dir;
  const std::filesystem::path missing_home = dir.path() / "no-such-home";
  // The home directory does not exist, and write must not create it: the listing of its parent has
  // to stay empty.
  const Status written = write(missing_home, v("1.10.10"));
  HARNESS_CHECK(!written.is_ok());
  HARNESS_CHECK_MSG(!written.message().empty(), "a failure carries a message");
  HARNESS_CHECK(testkit::list_dir(dir.path()).empty());

  // A directory in the sentinel's place cannot be replaced; the temporary file is removed.
  std::filesystem::create_directory(path_in(dir.path()));
  HARNESS_CHECK(!write(dir.path(), v("1.10.10")).is_ok());
  // The directory made above is itself an entry, so exactly one name is expected; a second would
  // be a temporary file left behind.
  const std::vector<std::string> names = testkit::list_dir(dir.path());
  HARNESS_CHECK_EQ(names.size(), 1u, "entries after the failed write");
  // The name is spelled out instead of taken from kFileName, so changing the constant fails here;
  // files already on disk would no longer be found under a new name.
  HARNESS_CHECK_EQ(names[0], std::string("last-seen-version.json"), "the only entry");
}

}  // namespace
}  // namespace tovin::sentinel

namespace tovin::testing {

std::span<const harness::TestCase> sentinel_cases() {
  // Static storage keeps the array alive after the return, which the span needs because it only
  // points at the cases.
  static constexpr harness::TestCase kCases[] = {
      sentinel::reads_each_kind_of_file_case,
      sentinel::reads_a_sentinel_of_any_size_case,
      sentinel::reads_long_versions_and_leaves_longer_than_kept_alone_case,
      sentinel::writes_compact_json_atomically_over_the_old_file_case,
      sentinel::failed_write_leaves_nothing_behind_case,
  };
  return kCases;
}

}  // namespace tovin::testing
