#include "harness/capture.h"

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "harness/tests/unit_test_registry.h"

namespace harness {
namespace capture_test {
namespace {

// The stream buffers are process state: cases that swap them must not overlap.
ProcessLock g_streams_lock;

HARNESS_CASE_SCOPE(capture);

HARNESS_CASE(threads_capture_only_their_own_writes) {
  // Another StreamCapture layered over the runner's one (or over the plain streams with
  // --no-capture); the buffers are switched before the threads start and after they end.
  const auto hold = g_streams_lock.acquire();
  std::vector<std::string> buffers(6);
  {
    const StreamCapture capture;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < buffers.size(); ++t) {
      threads.emplace_back([t, &buffers] {
        const ThreadCaptureScope scope(&buffers[t]);
        for (int i = 0; i < 300; ++i) {
          (t % 3 == 0 ? std::cout : t % 3 == 1 ? std::cerr : std::clog) << 'T' << t << ';';
        }
        std::cout.flush();
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
  }
  for (std::size_t t = 0; t < buffers.size(); ++t) {
    std::string expected;
    for (int i = 0; i < 300; ++i) {
      expected += "T" + std::to_string(t) + ";";
    }
    HARNESS_CHECK_MSG(buffers[t] == expected, "thread {} captured {:?}", t,
                      buffers[t].substr(0, 60));
  }
}

HARNESS_CASE(scopes_nest_and_restore) {
  const auto hold = g_streams_lock.acquire();
  std::string outer;
  std::string inner;
  {
    const StreamCapture capture;
    const ThreadCaptureScope a(&outer);
    std::cout << "one ";
    {
      const ThreadCaptureScope b(&inner);
      std::cout << "two";
    }
    std::cout << "three";
  }
  HARNESS_CHECK_EQ(outer, std::string("one three"), "outer capture");
  HARNESS_CHECK_EQ(inner, std::string("two"), "inner capture");
}

constexpr TestCase kCases[] = {
    threads_capture_only_their_own_writes_case,
    scopes_nest_and_restore_case,
};

}  // namespace
}  // namespace capture_test

std::span<const TestCase> testing::capture_cases() {
  return capture_test::kCases;
}

}  // namespace harness
