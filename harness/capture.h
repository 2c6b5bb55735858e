// Output capture: what a case writes to std::cout, std::cerr or std::clog from its own thread goes
// into that case's buffer. The three streams get a dispatching buffer that looks up the writing
// thread's current capture, so cases running in parallel never mix their output; threads without
// a capture (the runner, threads a case starts) write through to the original buffers.
#ifndef HARNESS_CAPTURE_H_
#define HARNESS_CAPTURE_H_

#include <array>
#include <memory>
#include <streambuf>
#include <string>

namespace harness {

// While alive, std::cout, std::cerr and std::clog dispatch by thread. Restores the original
// buffers when destroyed. One at a time per process.
class StreamCapture {
 public:
  StreamCapture();
  ~StreamCapture();
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

 private:
  class DispatchBuffer;
  std::array<std::unique_ptr<DispatchBuffer>, 3> buffers_;
  std::array<std::streambuf*, 3> originals_{};
};

// Directs the calling thread's stream output into `*buffer` while alive (nullptr: pass through).
class ThreadCaptureScope {
 public:
  explicit ThreadCaptureScope(std::string* buffer);
  ~ThreadCaptureScope();
  ThreadCaptureScope(const ThreadCaptureScope&) = delete;
  ThreadCaptureScope& operator=(const ThreadCaptureScope&) = delete;

 private:
  std::string* previous_;
};

}  // namespace harness

#endif  // HARNESS_CAPTURE_H_
