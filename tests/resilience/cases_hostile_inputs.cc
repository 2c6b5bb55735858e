// Hostile inputs, one table row each: payloads, sentinels, perch records and changelogs that are
// huge, deep, binary, mistyped or ambiguous. Every row must end within the limit, exit 0, print
// nothing, stay under kMemoryAboveIdle more than an idle run at its peak, and give the notice the
// row names.
#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/harness.h"
#include "testkit/changelog_texts.h"
#include "testkit/files.h"
#include "testkit/spool_probe.h"
#include "testkit/text.h"
#include "tests/case_frame.h"
#include "tests/cases.h"
#include "tests/resilience/resilience_cases.h"
#include "tests/resilience/resilience_run.h"
#include "tests/scene.h"
#include "tests/support/perch_fixture.h"
#include "tests/support/sentinel.h"

namespace resilience {
namespace {

namespace fs = std::filesystem;

constexpr long kMemoryAboveIdleKib = 64L * 1024;
// A test program built with AddressSanitizer is handed the `tovin` of its own build, which pads
// every allocation and keeps freed memory in quarantine: its peak says nothing of the program, so
// memory is held to the bound in the other builds only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeaningful = false;
#else
constexpr bool kMemoryMeaningful = true;
#endif
constexpr std::size_t kMiB = std::size_t{1024} * 1024;
// The 256 MiB rows cost seconds of writing and reading each. They run where a run of `tovin` is
// quick and its memory is held to the bound; under AddressSanitizer they would add minutes and
// hold nothing the 16 to 64 MiB rows (which run everywhere) do not already hold.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHugeRowsRun = false;
#else
constexpr bool kHugeRowsRun = true;
#endif
constexpr std::size_t kHuge = 256 * kMiB;

// How many notices an input gives. kOne: exactly one, and the sentinel then holds the running
// version. kNoneRewritten: a sentinel that holds no valid version is rewritten with the running
// one, without a notice. kAtMostOne where a build may refuse the input as a whole (too deep, not
// strict JSON) or take it: never two either way. No size of input may cost its notice.
enum class Notices { kNone, kOne, kNoneRewritten, kAtMostOne };

// What a row changes in the upgrade scene (1.10.9 stored, the self perch, the six-entry changelog,
// the session payload). `payload` starts as the session payload.
struct Input {
  const fs::path& home;
  std::string& payload;
};

struct HostileRow {  // NOLINT(clang-analyzer-optin.performance.Padding): reads in table order
  std::string_view what;
  Notices notices;
  void (*lay)(const Input& input);
  // The perches whose rows count (summed); the self perch when empty.
  std::vector<std::string_view> counted = {};
  // When not empty, the notice's block must hold this.
  std::string_view block_holds = {};
  // A 256 MiB input: run only where kHugeRowsRun.
  bool huge = false;
};

// Writes `head`, then `piece` over and over until the file holds at least `size` bytes, then
// `tail`, a chunk at a time: no input, however large, stands whole in the test program's memory.
void write_streamed(const fs::path& path, std::string_view head, std::string_view piece,
                    std::size_t size, std::string_view tail) {
  std::error_code error;
  const fs::space_info space = fs::space(path.parent_path(), error);
  HARNESS_CHECK_MSG(!error && space.available > size + 64 * kMiB,
                    "{}: needs {} MiB free on its file system ($TMPDIR)", path.string(),
                    size / kMiB + 64);
  std::string chunk;
  while (chunk.size() < kMiB) {
    chunk += piece;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << head;
  std::size_t written = head.size();
  for (; written + chunk.size() <= size; written += chunk.size()) {
    out << chunk;
  }
  for (; written < size; written += piece.size()) {
    out << piece;
  }
  out << tail;
  out.close();
  HARNESS_CHECK_MSG(out.good(), "{}: could not be written", path.string());
}

// `text` cut in two at its only '@'.
std::pair<std::string_view, std::string_view> around_at(std::string_view text) {
  const std::size_t at = text.find('@');
  return {text.substr(0, at), text.substr(at + 1)};
}

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

std::string padded_object(std::string_view members, std::size_t size) {
  return fmt::format(R"({{{},"pad":"{}"}})", members, std::string(size, 'x'));
}

void sentinel(const Input& input, std::string_view text) {
  support::write_sentinel_raw(input.home, text);
}

void changelog(const Input& input, std::string_view text) {
  testkit::write_file_for_case(input.home / "CHANGELOG.md", text);
}

// A perch record in the fixture's member order, with `history` as its project_history.
std::string record(std::string_view name, std::string_view session, std::string_view history) {
  return fmt::format(
      R"({{"tovin_id":"{}","started":"2026-05-17 00:00:00 PDT","pid":1,"parent_pid":1,)"
      R"("mode":"listen","session_id":"{}","state":"listener","project_history":[{}]}})",
      name, session, history);
}

void other_perch(const Input& input, std::string_view name, std::string_view text) {
  support::lay_perch(input.home, name, support::kListenerPerch);
  testkit::write_file_for_case(support::perch_dir(input.home, name) / "info.json", text);
}

fs::path self_record(const Input& input) {
  return support::perch_dir(input.home, cases::kSelfPerch) / "info.json";
}

// The session's own record with a project_history of one string of `size` bytes.
void huge_self_record(const Input& input, std::size_t size) {
  const std::string whole = record(cases::kSelfPerch, "test-session", R"("@")");
  const auto [head, tail] = around_at(whole);
  write_streamed(self_record(input), head, "p", size, tail);
}

// Windows paths as a record's history holds them, each backslash escaped.
constexpr std::string_view kEscapedPath = R"("C:\\Users\\dev\\work\\app-01",)";

// The session's own record with its session_id last, after `size` bytes of escaped paths.
void session_id_after_escapes(const Input& input, std::size_t size) {
  write_streamed(self_record(input),
                 R"({"tovin_id":"test-tovin","started":"2026-05-17 00:00:00 PDT","pid":1,)"
                 R"("parent_pid":1,"mode":"listen","state":"listener","project_history":[)",
                 kEscapedPath, size, R"("C:\\last"],"session_id":"test-session"})");
}

// An upgrade from 1.10.5 with the six-entry changelog grown past `size` by an old entry's notes,
// below the entries the notice shows.
void long_changelog_from_1_10_5(const Input& input, std::size_t size) {
  support::write_sentinel(input.home, "1.10.5");
  write_streamed(input.home / "CHANGELOG.md",
                 std::string(testkit::kSixEntryChangelog) + "\n## [1.0.0] - 2020-01-01\n\n",
                 "- An old note.\n", size, "");
}

// A sentinel object with an older version and a pad member of `size` bytes.
void huge_sentinel(const Input& input, std::size_t size) {
  const auto [head, tail] = around_at(R"({"version":"1.10.9","pad":"@"})");
  write_streamed(support::sentinel_path(input.home), head, "x", size, tail);
}

std::string million_entries() {
  std::string text = "# Changelog\n\n";
  text.reserve(std::size_t{40} * 1000000);
  for (int i = 999999; i >= 0; --i) {
    fmt::format_to(std::back_inserter(text), "## [0.{}.{}] - 2026-01-01\n\n- Entry.\n\n", i / 1000,
                   i % 1000);
  }
  return text;
}

std::string sixty_four_mib_changelog() {
  std::string text = "# Changelog\n\n## [1.10.10] - 2026-05-16\n\n";
  const std::string line = "- " + std::string(78, 'y') + "\n";
  while (text.size() < 64 * kMiB) {
    text += line;
  }
  text += "\n## [1.10.9] - 2026-05-15\n\n- Entry for 1.10.9.\n";
  return text;
}

std::string binary_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2463534242U;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state & 0xffU);
  }
  return bytes;
}

std::string utf16le(std::string_view ascii) {
  std::string bytes = "\xff\xfe";
  for (const char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

using namespace std::string_view_literals;

// At least forty rows over the four inputs, each named "<input>: <what>".
const HostileRow kRows[] = {
    // The payload.
    {"payload: empty", Notices::kNone, [](const Input& in) { in.payload.clear(); }},
    {"payload: 16 MiB of junk", Notices::kNone,
     [](const Input& in) { in.payload.assign(16 * kMiB, 'x'); }},
    // A build may bound the payload it reads and refuse a bigger one whole.
    {"payload: 16 MiB object naming the session", Notices::kAtMostOne,
     [](const Input& in) {
       in.payload = padded_object(R"("session_id":"test-session")", 16 * kMiB);
     }},
    {"payload: arrays nested 100,000 deep", Notices::kNone,
     [](const Input& in) { in.payload = nested(100000); }},
    {"payload: the session beside arrays nested 100,000 deep", Notices::kAtMostOne,
     [](const Input& in) {
       in.payload = R"({"session_id":"test-session","deep":)" + nested(100000) + "}";
     }},
    {"payload: 100,000 brackets never closed", Notices::kNone,
     [](const Input& in) { in.payload.assign(100000, '['); }},
    {"payload: invalid UTF-8 in the session id", Notices::kNone,
     [](const Input& in) { in.payload = "{\"session_id\":\"test-\xff-session\"}"; }},
    {"payload: invalid UTF-8 beside the session id", Notices::kAtMostOne,
     [](const Input& in) { in.payload = "{\"session_id\":\"test-session\",\"x\":\"\xc3\x28\"}"; }},
    {"payload: a NUL byte inside the session id", Notices::kNone,
     [](const Input& in) { in.payload = "{\"session_id\":\"test-\0session\"}"sv; }},
    {"payload: a NUL byte after the object", Notices::kAtMostOne,
     [](const Input& in) { in.payload = "{\"session_id\":\"test-session\"}\0"sv; }},
    {"payload: the session id a number", Notices::kNone,
     [](const Input& in) { in.payload = R"({"session_id":42})"; }},
    {"payload: the session id null", Notices::kNone,
     [](const Input& in) { in.payload = R"({"session_id":null})"; }},
    {"payload: the session id in an array", Notices::kNone,
     [](const Input& in) { in.payload = R"({"session_id":["test-session"]})"; }},
    {"payload: the session id in an object", Notices::kNone,
     [](const Input& in) { in.payload = R"({"session_id":{"id":"test-session"}})"; }},
    {"payload: stop_hook_active a string", Notices::kAtMostOne,
     [](const Input& in) {
       in.payload = R"({"session_id":"test-session","stop_hook_active":"yes"})";
     }},
    {"payload: a JSON array", Notices::kNone,
     [](const Input& in) { in.payload = R"(["test-session"])"; }},
    {"payload: a bare JSON string", Notices::kNone,
     [](const Input& in) { in.payload = R"("test-session")"; }},
    {"payload: duplicate session_id keys, another session first", Notices::kAtMostOne,
     [](const Input& in) { in.payload = R"({"session_id":"other","session_id":"test-session"})"; }},
    {"payload: duplicate session_id keys, the session first", Notices::kAtMostOne,
     [](const Input& in) { in.payload = R"({"session_id":"test-session","session_id":"other"})"; }},
    {"payload: a number past 64 bits beside the session id", Notices::kOne,
     [](const Input& in) {
       in.payload = R"({"session_id":"test-session","n":184467440737095516161844674407370955161})";
     }},
    {"payload: the session id with an escaped hyphen", Notices::kOne,
     [](const Input& in) { in.payload = R"({"session_id":"test\u002dsession"})"; }},

    // The sentinel.
    {"sentinel: 1 MiB object with an older version", Notices::kOne,
     [](const Input& in) { sentinel(in, padded_object(R"("version":"1.10.9")", kMiB)); }},
    {"sentinel: 2 MiB object with an older version, escapes in the padding", Notices::kOne,
     [](const Input& in) {
       sentinel(in, padded_object(R"("version":"1.10.9","note":"\n")", 2 * kMiB));
     }},
    {"sentinel: 32 MiB object with an older version", Notices::kOne,
     [](const Input& in) { sentinel(in, padded_object(R"("version":"1.10.9")", 32 * kMiB)); }},
    {"sentinel: 1 MiB of junk", Notices::kNone,
     [](const Input& in) { sentinel(in, std::string(kMiB, 'z')); }},
    {"sentinel: 1 MiB and 1 byte of junk", Notices::kNoneRewritten,
     [](const Input& in) { sentinel(in, std::string(kMiB + 1, 'z')); }},
    {"sentinel: 2 MiB of x", Notices::kNoneRewritten,
     [](const Input& in) { sentinel(in, std::string(2 * kMiB, 'x')); }},
    {"sentinel: an older version after 16 MiB of white space", Notices::kOne,
     [](const Input& in) {
       write_streamed(support::sentinel_path(in.home), "", " \t\r\n", 16 * kMiB + 1,
                      R"({"version":"1.10.9"})");
     }},
    {"sentinel: 2 MiB object with an older version written with escapes", Notices::kOne,
     [](const Input& in) { sentinel(in, padded_object(R"("version":"\u0031.10.9")", 2 * kMiB)); }},
    {.what = "sentinel: 256 MiB object with an older version",
     .notices = Notices::kOne,
     .lay = [](const Input& in) { huge_sentinel(in, kHuge); },
     .huge = true},
    {"sentinel: major version past 64 bits", Notices::kNone,
     [](const Input& in) { sentinel(in, R"({"version":"18446744073709551617.0.0"})"); }},
    {"sentinel: patch version past 64 bits", Notices::kNone,
     [](const Input& in) { sentinel(in, R"({"version":"1.10.99999999999999999999"})"); }},
    {"sentinel: leading zeros", Notices::kNone,
     [](const Input& in) { sentinel(in, R"({"version":"1.010.9"})"); }},
    {"sentinel: a pre-release of the running version", Notices::kOne,
     [](const Input& in) { sentinel(in, R"({"version":"1.10.10-rc.1"})"); }},
    {"sentinel: a build part on the running version", Notices::kNone,
     [](const Input& in) { sentinel(in, R"({"version":"1.10.10+build.7"})"); }},
    {"sentinel: a build part on an older version", Notices::kOne,
     [](const Input& in) { sentinel(in, R"({"version":"1.10.9+build.7"})"); }},
    {"sentinel: a byte-order mark before the object", Notices::kAtMostOne,
     [](const Input& in) { sentinel(in, "\xef\xbb\xbf{\"version\":\"1.10.9\"}"); }},
    {"sentinel: UTF-16", Notices::kNone,
     [](const Input& in) { sentinel(in, utf16le(R"({"version":"1.10.9"})")); }},
    {"sentinel: empty", Notices::kNone, [](const Input& in) { sentinel(in, ""); }},
    {"sentinel: the version a number", Notices::kNone,
     [](const Input& in) { sentinel(in, R"({"version":1.109})"); }},
    {"sentinel: arrays nested 100,000 deep", Notices::kNone,
     [](const Input& in) { sentinel(in, nested(100000)); }},
    {"sentinel: duplicate version keys", Notices::kAtMostOne,
     [](const Input& in) { sentinel(in, R"({"version":"1.10.10","version":"1.10.9"})"); }},
    {"sentinel: a NUL byte inside the version", Notices::kNone,
     [](const Input& in) { sentinel(in, "{\"version\":\"1.10.9\0\"}"sv); }},

    // The perch records.
    {"perches: 10,000 others beside the session's", Notices::kOne,
     [](const Input& in) {
       for (int i = 0; i < 10000; ++i) {
         other_perch(in, fmt::format("other-{:05}", i),
                     record(fmt::format("other-{:05}", i), fmt::format("session-{}", i), ""));
       }
     }},
    {"perches: the session's record of 8 MiB", Notices::kOne,
     [](const Input& in) {
       testkit::write_file_for_case(support::perch_dir(in.home, cases::kSelfPerch) / "info.json",
                                    record(cases::kSelfPerch, "test-session",
                                           fmt::format(R"("{}")", std::string(8 * kMiB, 'p'))));
     }},
    {"perches: the session's record of 32 MiB", Notices::kOne,
     [](const Input& in) {
       testkit::write_file_for_case(support::perch_dir(in.home, cases::kSelfPerch) / "info.json",
                                    record(cases::kSelfPerch, "test-session",
                                           fmt::format(R"("{}")", std::string(32 * kMiB, 'p'))));
     }},
    {"perches: the session's record of 1.86 MB, 60,000 escaped paths in it", Notices::kOne,
     [](const Input& in) {
       std::string history;
       for (int i = 0; i < 60000; ++i) {
         history += kEscapedPath;
       }
       history.pop_back();
       testkit::write_file_for_case(self_record(in),
                                    record(cases::kSelfPerch, "test-session", history));
     }},
    {"perches: the session's record, its session_id after 16 MiB of escaped paths", Notices::kOne,
     [](const Input& in) { session_id_after_escapes(in, 16 * kMiB); }},
    {.what = "perches: the session's record of 256 MiB",
     .notices = Notices::kOne,
     .lay = [](const Input& in) { huge_self_record(in, kHuge); },
     .huge = true},
    {"perches: another record of 8 MiB", Notices::kOne,
     [](const Input& in) {
       other_perch(in, "big-tovin",
                   record("big-tovin", "other-session",
                          fmt::format(R"("{}")", std::string(8 * kMiB, 'p'))));
     }},
    {"perches: a name with a newline beside the session's", Notices::kOne,
     [](const Input& in) {
       other_perch(in, "other\ntovin", record("other\\ntovin", "other-session", ""));
     }},
    {"perches: the session's perch named with a newline",
     Notices::kOne,
     [](const Input& in) {
       fs::remove_all(support::perch_dir(in.home, cases::kSelfPerch));
       other_perch(in, "test\ntovin", record("test\\ntovin", "test-session", ""));
     },
     {"test\ntovin"}},
    {"perches: the session id in two perches",
     Notices::kAtMostOne,
     [](const Input& in) {
       other_perch(in, "twin-tovin", record("twin-tovin", "test-session", ""));
     },
     {cases::kSelfPerch, "twin-tovin"}},
    {"perches: a record that is not JSON beside the session's", Notices::kOne,
     [](const Input& in) { other_perch(in, "junk-tovin", binary_bytes(4096)); }},

    // The changelog.
    {"changelog: 64 MiB", Notices::kOne,
     [](const Input& in) { changelog(in, sixty_four_mib_changelog()); }},
    {.what = "changelog: over 16 MiB, an upgrade from 1.10.5",
     .notices = Notices::kOne,
     .lay = [](const Input& in) { long_changelog_from_1_10_5(in, 16 * kMiB + 1); },
     .block_holds = "<step_count>5</step_count>"},
    {.what = "changelog: 256 MiB, an upgrade from 1.10.5",
     .notices = Notices::kOne,
     .lay = [](const Input& in) { long_changelog_from_1_10_5(in, kHuge); },
     .block_holds = "<step_count>5</step_count>",
     .huge = true},
    {"changelog: binary", Notices::kOne,
     [](const Input& in) { changelog(in, binary_bytes(kMiB)); }},
    {"changelog: no entries", Notices::kOne,
     [](const Input& in) { changelog(in, "# Changelog\n"); }},
    {"changelog: a million entries", Notices::kOne,
     [](const Input& in) { changelog(in, million_entries()); }},
    {"changelog: absent", Notices::kOne,
     [](const Input& in) { fs::remove(in.home / "CHANGELOG.md"); }},
    {"changelog: CRLF line ends", Notices::kOne,
     [](const Input& in) {
       changelog(in,
                 "# Changelog\r\n\r\n## [1.10.10] - 2026-05-16\r\n\r\n- New.\r\n\r\n"
                 "## [1.10.9] - 2026-05-15\r\n\r\n- Old.\r\n");
     }},
};

static_assert(std::size(kRows) >= 40);

std::string_view notices_name(Notices notices) {
  switch (notices) {
    case Notices::kNone:
      return "no notice";
    case Notices::kOne:
      return "exactly one notice and the running version in the sentinel";
    case Notices::kNoneRewritten:
      return "no notice and the running version in the sentinel";
    case Notices::kAtMostOne:
      return "no notice or one";
  }
  return "?";
}

bool notices_match(Notices notices, std::int64_t rows, bool sentinel_running) {
  switch (notices) {
    case Notices::kNone:
      return rows == 0;
    case Notices::kOne:
      return rows == 1 && sentinel_running;
    case Notices::kNoneRewritten:
      return rows == 0 && sentinel_running;
    case Notices::kAtMostOne:
      return rows == 0 || rows == 1;
  }
  return false;
}

// Every row whose input is `topic` ("payload:", ...).
void run_rows(std::string_view topic) {
  const long idle_kib = idle_run_peak_kib();
  for (const HostileRow& row : kRows) {
    if (!row.what.starts_with(topic) || (row.huge && !kHugeRowsRun)) {
      continue;
    }
    const cases::CaseFrame frame{cases::Scene{.sentinel = cases::stored_version("1.10.9")}};
    std::string payload(support::kSessionPayload);
    row.lay(Input{frame.home(), payload});
    const support::Output output =
        run_bounded(frame, hook_idle(frame, payload).measure_peak_memory(), row.what);
    HARNESS_CHECK_MSG(output.status.success(), "{}: exit {}; stderr: {}", row.what,
                      harness::debug_form(output.status), output.stderr_bytes);
    HARNESS_CHECK_MSG(stdout_text(output).empty(), "{}: printed on stdout: {}", row.what,
                      stdout_text(output));
    HARNESS_CHECK_MSG(output.peak_rss_kib.has_value(), "{}: peak memory not reported", row.what);
    const long peak_kib = *output.peak_rss_kib;
    HARNESS_CHECK_MSG(!kMemoryMeaningful || peak_kib - idle_kib < kMemoryAboveIdleKib,
                      "{}: peak memory {} KiB, {} KiB above an idle run's {} KiB (at most {})",
                      row.what, peak_kib, peak_kib - idle_kib, idle_kib, kMemoryAboveIdleKib);
    std::int64_t rows = 0;
    const std::vector<std::string_view> counted =
        row.counted.empty() ? std::vector<std::string_view>{cases::kSelfPerch} : row.counted;
    for (const std::string_view perch : counted) {
      rows += testkit::version_change_count(frame.home(), perch);
    }
    // A rewrite is a small object; a sentinel still of many MiB was left alone, and is not read
    // whole here.
    std::error_code error;
    const std::uintmax_t sentinel_size = fs::file_size(support::sentinel_path(frame.home()), error);
    const bool sentinel_running =
        !error && sentinel_size < kMiB && sentinel_holds_running_version(frame.home());
    HARNESS_CHECK_MSG(notices_match(row.notices, rows, sentinel_running),
                      "{}: {} version-change rows, the running version {}in the sentinel; "
                      "expected {}; stderr: {}",
                      row.what, rows, sentinel_running ? "" : "not ", notices_name(row.notices),
                      std::string_view(output.stderr_bytes).substr(0, 1000));
    if (!row.block_holds.empty()) {
      const std::string block =
          testkit::latest_version_change_body(frame.home(), cases::kSelfPerch).value_or("");
      HARNESS_CHECK_MSG(testkit::contains(block, row.block_holds), "{}: the block lacks {}: {}",
                        row.what, row.block_holds, std::string_view(block).substr(0, 1000));
    }
    // Whatever a hostile payload did, the next idle moment with the session's own payload must
    // leave the upgrade announced exactly once: refused, it was not lost; taken, not repeated.
    if (row.what.starts_with("payload:")) {
      const std::string then = fmt::format("{}, then the session's payload", row.what);
      idle_moment(frame, support::kSessionPayload, then);
      const std::int64_t after = testkit::version_change_count(frame.home(), cases::kSelfPerch);
      HARNESS_CHECK_MSG(after == 1, "{}: {} version-change rows, expected exactly 1", then, after);
    }
  }
}

}  // namespace

HARNESS_CASE(hostile_payloads) {
  run_rows("payload:");
}
HARNESS_CASE(hostile_sentinels) {
  run_rows("sentinel:");
}
HARNESS_CASE(hostile_perch_records) {
  run_rows("perches:");
}
HARNESS_CASE(hostile_changelogs) {
  run_rows("changelog:");
}

}  // namespace resilience
