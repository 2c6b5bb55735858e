// A small suite with one case of each kind a user meets: passing, failing in each way, printing,
// ignored, expected to fail, slow, and failing while holding the process lock. harness_test runs it
// as a child process and checks what the harness makes of it.
#include <unistd.h>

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

void passes() {}

void prints_and_passes() {
  std::cout << "to stdout\n";
  std::cerr << "to stderr\n";
  std::clog << "to clog\n";
}

void fails_equality() {
  std::cout << "before the failure\n";
  const std::string got = "tab\there \"quoted\"";
  HARNESS_CHECK_EQ(got, std::string("expected"), "text for {}", "case");
}

void fails_check() {
  HARNESS_CHECK(1 + 1 == 3);
}

void fails_with_markup() {
  HARNESS_FAIL("bad <tag> & \"quote\" \x01 end");
}

void throws_runtime_error() {
  throw std::runtime_error("disk on fire");
}

void throws_int() {
  throw 42;
}

void value_of_empty() {
  const std::optional<int> none;
  harness::value_of(none);
}

void lock_a_fails_holding_it() {
  const auto hold = g_lock.acquire();
  HARNESS_CHECK(hold.owns_lock());
  HARNESS_FAIL("failed while holding the lock");
}

void lock_b_still_available() {
  const auto hold = g_lock.acquire();
}

void ignored_with_reason() {
  std::cout << "ignored case ran\n";
}

void ignored_plain() {}

void should_fail_and_does() {
  HARNESS_FAIL("expected breakage");
}

void should_fail_with_other_text() {
  HARNESS_FAIL("something else");
}

void should_fail_but_passes() {}

// Sleeps for DEMO_SLEEP_MS milliseconds (0 when unset), to show the notice for long cases.
void slow_case() {
  const char* ms = std::getenv("DEMO_SLEEP_MS");  // NOLINT(concurrency-mt-unsafe): read only
  std::this_thread::sleep_for(std::chrono::milliseconds(ms != nullptr ? std::atoi(ms) : 0));
}

// Writing into a pipe nobody reads must fail with EPIPE rather than kill the process.
void writes_to_closed_pipe() {
  int fds[2];
  HARNESS_CHECK(pipe(fds) == 0);
  close(fds[0]);
  const ssize_t written = write(fds[1], "x", 1);
  const int error = errno;
  close(fds[1]);
  HARNESS_CHECK_EQ(written, ssize_t{-1}, "write into a closed pipe");
  HARNESS_CHECK_EQ(error, EPIPE, "errno");
}

// Many cases writing at once, in small pieces, each only its own name: captured output that mixed
// cases would show another name in a case's block.
template <int N>
void chatter() {
  const std::string name = "chatter_" + std::to_string(N);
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
    harness::make_case("passes", passes),
    harness::make_case("prints_and_passes", prints_and_passes),
    harness::make_case("fails_equality", fails_equality),
    harness::make_case("fails_check", fails_check),
    harness::make_case("fails_with_markup", fails_with_markup),
    harness::make_case("throws_runtime_error", throws_runtime_error),
    harness::make_case("throws_int", throws_int),
    harness::make_case("value_of_empty", value_of_empty),
    harness::make_case("lock_a_fails_holding_it", lock_a_fails_holding_it),
    harness::make_case("lock_b_still_available", lock_b_still_available),
    harness::make_ignored_case("ignored_with_reason", ignored_with_reason, "needs a network"),
    harness::make_ignored_case("ignored_plain", ignored_plain),
    expect(harness::make_case("should_fail_and_does", should_fail_and_does), kFailsWithText),
    expect(harness::make_case("should_fail_with_other_text", should_fail_with_other_text),
           kFailsWithText),
    expect(harness::make_case("should_fail_but_passes", should_fail_but_passes), kFails),
    harness::make_case("slow_case", slow_case),
    harness::make_case("writes_to_closed_pipe", writes_to_closed_pipe),
    harness::make_case("chatter_0", chatter<0>),
    harness::make_case("chatter_1", chatter<1>),
    harness::make_case("chatter_2", chatter<2>),
    harness::make_case("chatter_3", chatter<3>),
    harness::make_case("chatter_4", chatter<4>),
    harness::make_case("chatter_5", chatter<5>),
    harness::make_case("chatter_6", chatter<6>),
    harness::make_case("chatter_7", chatter<7>),
};

}  // namespace

int main(int argc, char** argv) {
  return harness::run_static_tables(argc, argv, {kCases});
}
