// A small suite with one case of each kind a user meets: passing, failing in each way, printing,
// ignored, expected to fail, slow, and failing while holding the process lock. harness_test runs it
// as a child process and checks what the harness makes of it.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "harness/harness.h"

namespace {

harness::ProcessLock g_lock;

HARNESS_CASE(passes) {}

HARNESS_CASE(prints_and_passes) {
  std::cout << "to stdout\n";
  std::cerr << "to stderr\n";
  std::clog << "to clog\n";
}

HARNESS_CASE(fails_equality) {
  std::cout << "before the failure\n";
  const std::string got = "tab\there \"quoted\"";
  HARNESS_CHECK_EQ(got, std::string("expected"), "text for {}", "case");
}

HARNESS_CASE(fails_check) {
  HARNESS_CHECK(1 + 1 == 3);
}

HARNESS_CASE(fails_with_markup) {
  HARNESS_FAIL("bad <tag> & \"quote\" \x01 end");
}

HARNESS_CASE(throws_runtime_error) {
  throw std::runtime_error("disk on fire");
}

HARNESS_CASE(throws_int) {
  throw 42;
}

HARNESS_CASE(value_of_empty) {
  const std::optional<int> none;
  harness::value_of(none);
}

HARNESS_CASE(lock_a_fails_holding_it) {
  const auto hold = g_lock.acquire();
  HARNESS_CHECK(hold.owns_lock());
  HARNESS_FAIL("failed while holding the lock");
}

HARNESS_CASE(lock_b_still_available) {
  const auto hold = g_lock.acquire();
}

HARNESS_CASE(ignored_with_reason) {
  std::cout << "ignored case ran\n";
}

HARNESS_CASE(ignored_plain) {}

HARNESS_CASE(should_fail_and_does) {
  HARNESS_FAIL("expected breakage");
}

HARNESS_CASE(should_fail_with_other_text) {
  HARNESS_FAIL("something else");
}

HARNESS_CASE(should_fail_but_passes) {}

// Sleeps for DEMO_SLEEP_MS milliseconds (0 when unset), to show the notice for long cases.
HARNESS_CASE(slow_case) {
  const char* ms = std::getenv("DEMO_SLEEP_MS");  // NOLINT(concurrency-mt-unsafe): read only
  std::this_thread::sleep_for(std::chrono::milliseconds(ms != nullptr ? std::atoi(ms) : 0));
}

// Writing into a pipe nobody reads must fail with an error rather than kill the process: EPIPE
// on POSIX; the Windows C runtime reports the closed pipe as EINVAL.
HARNESS_CASE(writes_to_closed_pipe) {
  int fds[2];
#ifdef _WIN32
  HARNESS_CHECK(_pipe(fds, 64, _O_BINARY) == 0);
  constexpr int kClosedPipe = EINVAL;
#else
  HARNESS_CHECK(pipe(fds) == 0);
  constexpr int kClosedPipe = EPIPE;
#endif
  close(fds[0]);
  const auto written = write(fds[1], "x", 1);
  const int error = errno;
  close(fds[1]);
  HARNESS_CHECK_EQ(written, decltype(written){-1}, "write into a closed pipe");
  HARNESS_CHECK_EQ(error, kClosedPipe, "errno");
}

// Many cases writing at once, in small pieces, each only its own name: captured output that mixed
// cases would show another name in a case's block.
void chatter(std::size_t row) {
  const std::string name = "chatter_" + std::to_string(row);
  for (int i = 0; i < 200; ++i) {
    std::cout << name << ' ' << i << '\n';
  }
}

constexpr harness::ExpectedFailure kFails{harness::ShouldFail::kYes, {}};
constexpr harness::ExpectedFailure kFailsWithText{harness::ShouldFail::kYesWithMessage, "expected"};

constexpr harness::TestCase expect(harness::TestCase c, harness::ExpectedFailure expected) {
  c.should_fail = expected;
  return c;
}

constexpr harness::TestCase kCases[] = {
    passes_case,
    prints_and_passes_case,
    fails_equality_case,
    fails_check_case,
    fails_with_markup_case,
    throws_runtime_error_case,
    throws_int_case,
    value_of_empty_case,
    lock_a_fails_holding_it_case,
    lock_b_still_available_case,
    harness::ignored(ignored_with_reason_case, "needs a network"),
    harness::ignored(ignored_plain_case),
    expect(should_fail_and_does_case, kFailsWithText),
    expect(should_fail_with_other_text_case, kFailsWithText),
    expect(should_fail_but_passes_case, kFails),
    slow_case_case,
    writes_to_closed_pipe_case,
    harness::row_case("chatter_0", chatter, 0),
    harness::row_case("chatter_1", chatter, 1),
    harness::row_case("chatter_2", chatter, 2),
    harness::row_case("chatter_3", chatter, 3),
    harness::row_case("chatter_4", chatter, 4),
    harness::row_case("chatter_5", chatter, 5),
    harness::row_case("chatter_6", chatter, 6),
    harness::row_case("chatter_7", chatter, 7),
};

}  // namespace

int main(int argc, char** argv) {
  return harness::run_static_tables(argc, argv, {kCases});
}
