// tovin_resilience_test: which traced calls the sweeps take, on trace lines as strace -y writes
// them.
#include "tests/resilience/syscall_trace.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.h"
#include "testkit/stop_signals.h"

namespace resilience {
namespace {

// Cuts the name off at the first '(', so "read(0<pipe:[1]>, ..." is named "read"; a line without
// '(' would become its own name whole. The occurrence is 1 even for a repeated name, so these
// calls fit tests of the line text and of list position, not of the k-th call.
TracedCall call(std::string_view line) {
  return TracedCall{std::string(line.substr(0, line.find('('))), 1, std::string(line)};
}

HARNESS_CASE_SCOPE(syscall_trace::tests);

HARNESS_CASE(touches_the_sandbox_by_path_or_descriptor_only) {
  // No trailing slash, so the /tmp/sb-10 row below proves that a match must end where a path
  // component ends.
  const std::vector<std::string> sandbox = {"/tmp/sb-1"};
  struct Case {
    std::string_view line;
    bool touches;
  };
  const Case kCases[] = {
      {R"(openat(AT_FDCWD</tmp>, "/tmp/sb-1/tovinery/p/info.json", O_RDONLY) = 4</tmp/sb-1/tovinery/p/info.json>)",
       true},
      {R"(read(4</tmp/sb-1/last-seen-version.json>, "{}", 16384) = 2)", true},
      {R"(newfstatat(AT_FDCWD</tmp>, "/tmp/sb-1", {st_mode=S_IFDIR|0700, ...}, 0) = 0)", true},
      {R"(read(0<pipe:[1357041]>, "{\"session_id\":\"s\"}", 16384) = 18)", true},
      // A sanitizer reading its environment sees the sandbox only as data.
      {R"(read(3</proc/7/environ>, "HOME=/tmp/sb-1\0XAV_HOME=/tmp/sb-1"..., 4096) = 1698)", false},
      // Another directory whose name starts with the sandbox's.
      {R"(openat(AT_FDCWD</tmp>, "/tmp/sb-10/x", O_RDONLY) = 3</tmp/sb-10/x>)", false},
      {R"(mmap(NULL, 4096, PROT_READ|PROT_WRITE, MAP_PRIVATE|MAP_ANONYMOUS, -1, 0) = 0x7f00)",
       false},
      {R"(read(3</work/bin/libc.so.6>, "\177ELF", 832) = 832)", false},
  };
  for (const Case& c : kCases) {
    HARNESS_CHECK_EQ(touches(call(c.line), sandbox), c.touches, "touches: {}", c.line);
  }
}

HARNESS_CASE(the_span_runs_from_the_first_touching_call_to_the_last) {
  const std::vector<std::string> sandbox = {"/tmp/sb-1"};
  // By position: 2 names the sandbox only in its data, so the span starts at 3, a read of standard
  // input. 4 touches nothing but lies inside and still counts; 5 is the last touching call, which
  // gives 5 - 3 + 1 = 3 calls.
  const std::vector<TracedCall> calls = {
      call(R"(execve("/work/bin/tovin", ["tovin"], 0x7ffd /* 9 vars */) = 0)"),
      call(R"(read(3</proc/7/environ>, "HOME=/tmp/sb-1", 4096) = 14)"),
      call(R"(read(0<pipe:[1]>, "{}", 16384) = 2)"),
      call(R"(mmap(NULL, 4096, PROT_READ, MAP_PRIVATE|MAP_ANONYMOUS, -1, 0) = 0x7f00)"),
      call(R"(close(4</tmp/sb-1/tovinery/p/spool.db>) = 0)"),
      call(R"(munmap(0x7f00, 4096) = 0)"),
      call(R"(exit_group(0) = ?)"),
  };
  const std::optional<CallSpan> span = touching_span(calls, sandbox);
  HARNESS_CHECK(span.has_value());
  HARNESS_CHECK_EQ(span->first, std::size_t{3}, "first call of the span");
  HARNESS_CHECK_EQ(span->last, std::size_t{5}, "last call of the span");
  HARNESS_CHECK_EQ(span->size(), std::size_t{3}, "calls in the span");
  // With positions 3 and 5 left out nothing touches, and the answer must be no span: a default
  // CallSpan could not say so, as its size() is 0 - 0 + 1 = 1.
  HARNESS_CHECK(!touching_span({calls[0], calls[1], calls[3]}, sandbox).has_value());
}

}  // namespace

// crash_state_test.cc
std::span<const harness::TestCase> crash_state_tests();
// blocked_call_test.cc
std::span<const harness::TestCase> blocked_call_tests();

}  // namespace resilience

int main(int argc, char** argv) {
  testkit::end_cleanly_on_stop_signals();
  // A case defined above runs only if its descriptor is listed here.
  static constexpr harness::TestCase kCases[] = {
      resilience::touches_the_sandbox_by_path_or_descriptor_only_case,
      resilience::the_span_runs_from_the_first_touching_call_to_the_last_case,
  };
  // The other two tables come through functions, since their cases are defined in other source
  // files.
  return harness::run_static_tables(
      argc, argv, {kCases, resilience::crash_state_tests(), resilience::blocked_call_tests()});
}
