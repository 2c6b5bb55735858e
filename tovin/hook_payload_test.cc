/*
 * Checks payload parsing through tables of inputs and through a pipe. The first case pairs bytes
 * with the expected session, flag and rejection; the second fixes where the nesting limit falls
 * and what counts towards it; the third runs read_from against a writer thread.
 */
#include "tovin/hook_payload.h"

#include <string>
#include <thread>

#include "harness/harness.h"
#include "tovin/json_nesting.h"
#include "tovin/test_os.h"
#include "tovin/test_registry.h"

namespace tovin::hook_payload {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

HARNESS_CASE_SCOPE(hook_payload::tests);

HARNESS_CASE(parses_payloads_and_rejects_bad_ones) {
  struct Case {
    std::string_view label;
    std::string bytes;
    std::optional<std::string> session;
    bool stop_hook_active;
    bool rejected;
  };
  // The oversized row is well-formed JSON of kMaxBytes + 17 bytes, so only its length gets it
  // rejected. The invalid UTF-8 row carries C0 AF, an overlong form of a slash.
  const Case kCases[] = {
      {"session", R"({"session_id":"test-session"})", "test-session", false, false},
      {"both", R"({"session_id":"test-session","stop_hook_active":true})", "test-session", true,
       false},
      {"empty object", "{}", std::nullopt, false, false},
      {"extra members", R"({"cwd":"/x","session_id":"s","stop_hook_active":false,"n":[1]})", "s",
       false, false},
      {"empty input", "", std::nullopt, false, true},
      {"not JSON", "session_id=test-session", std::nullopt, false, true},
      {"truncated", R"({"session_id":"test-session")", std::nullopt, false, true},
      {"array", R"([{"session_id":"test-session"}])", std::nullopt, false, true},
      {"number session", R"({"session_id":7})", std::nullopt, false, true},
      {"string flag", R"({"session_id":"s","stop_hook_active":"true"})", std::nullopt, false, true},
      {"invalid UTF-8", "{\"session_id\":\"test-\xC0\xAF\"}", std::nullopt, false, true},
      {"oversized", "{\"session_id\":\"" + std::string(kMaxBytes, 'a') + "\"}", std::nullopt, false,
       true},
  };
  for (const Case& c : kCases) {
    const Parsed parsed = parse(c.bytes);
    // Rejected rows expect no session, which matters for the string flag row: its session_id is
    // good and is read before the flag fails.
    HARNESS_CHECK_EQ(parsed.payload.session_id, c.session, "session of {}", c.label);
    HARNESS_CHECK_EQ(parsed.payload.stop_hook_active, c.stop_hook_active, "flag of {}", c.label);
    HARNESS_CHECK_EQ(!parsed.problem.empty(), c.rejected, "rejection of {}", c.label);
  }
}

// Valid JSON `{"session_id":"s","x":[[...]]}` whose deepest array sits `depth` levels down.
std::string nested_payload(std::size_t depth, std::string_view filler = "") {
  // The outer object is the first level, so depth 3 gives two arrays, [[]]. A depth of 0 would
  // wrap the unsigned count, so pass at least 1.
  return R"({"session_id":"s","x":)" + std::string(depth - 1, '[') + std::string(filler) +
         std::string(depth - 1, ']') + "}";
}

HARNESS_CASE(refuses_deep_nesting_before_parsing) {
  struct Case {
    std::string_view label;
    std::string bytes;
    bool rejected;
  };
  // With the outer object, the 70 nested ones reach 71 levels. Brackets inside strings do not
  // count, even after an escaped quote: the last row is 11 levels deep.
  const Case kCases[] = {
      {"at the limit", nested_payload(kMaxJsonNesting), false},
      {"one past the limit", nested_payload(kMaxJsonNesting + 1), true},
      {"deep objects",
       R"({"session_id":"s","x":)" + repeat("{\"k\":", 70) + "1" + std::string(70, '}') + "}",
       true},
      {"brackets inside strings", R"({"session_id":"[[[[)" + std::string(200, '[') + R"("})",
       false},
      {"escaped quote before brackets",
       R"({"session_id":"s\"[[[","y":)" + std::string(10, '[') + std::string(10, ']') + "}", false},
  };
  for (const Case& c : kCases) {
    const Parsed parsed = parse(c.bytes);
    HARNESS_CHECK_EQ(!parsed.problem.empty(), c.rejected, "rejection of {}", c.label);
    HARNESS_CHECK_EQ(parsed.payload.session_id.has_value(), !c.rejected, "session of {}", c.label);
    if (c.rejected) {
      // Other rejections set a problem too; the text shows that the nesting check refused.
      HARNESS_CHECK_MSG(parsed.problem.find("nests deeper") != std::string::npos, "{}: {}", c.label,
                        parsed.problem);
    }
  }
  // Depth is measured, not the number of brackets: the second input opens 65 arrays but never has
  // more than 64 open.
  HARNESS_CHECK(json_nests_deeper_than(std::string(65, '[')));
  HARNESS_CHECK(!json_nests_deeper_than(std::string(64, '[') + std::string(64, ']') + "[]"));
}

HARNESS_CASE(reads_from_a_pipe_and_bounds_the_size) {
  // 29 is the length of the small JSON payload below; the other size is sent as spaces.
  for (std::size_t size : {std::size_t{29}, kMaxBytes + 100}) {
    testing::Pipe pipe = testing::make_pipe();
    env::File& read_end = pipe.read_end;
    env::File& write_end = pipe.write_end;
    const std::string bytes =
        size == 29 ? std::string(R"({"session_id":"test-session"})") : std::string(size, ' ');
    // A pipe holds a limited amount, so writing the large input on this thread would block before
    // read_from starts.
    std::thread writer([&write_end, &bytes] {
      // Stops short once the reader has stopped at its limit.
      testing::write_to_pipe(write_end.get(), bytes);
      write_end.reset();
    });
    const Parsed parsed = read_from(read_end.get());
    read_end.reset();  // lets a blocked writer fail instead of waiting forever
    // The writer holds write_end and bytes by reference, so it must end before they are destroyed.
    writer.join();
    if (size == 29) {
      HARNESS_CHECK_EQ(parsed.payload.session_id, std::optional<std::string>("test-session"),
                       "session from the pipe");
    } else {
      HARNESS_CHECK_EQ(parsed.problem, std::string("hook payload is too large"), "oversized input");
    }
  }
}

}  // namespace
}  // namespace tovin::hook_payload

namespace tovin::testing {

std::span<const harness::TestCase> hook_payload_cases() {
  // Static, so the returned span stays valid after the call.
  static constexpr harness::TestCase kCases[] = {
      hook_payload::parses_payloads_and_rejects_bad_ones_case,
      hook_payload::refuses_deep_nesting_before_parsing_case,
      hook_payload::reads_from_a_pipe_and_bounds_the_size_case,
  };
  return kCases;
}

}  // namespace tovin::testing
