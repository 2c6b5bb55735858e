#include "testkit/payload_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace testkit {
namespace {

// Blocks SIGPIPE on this thread while the payload is written, so a child that stops reading
// makes the write fail with EPIPE instead of ending the test program (whatever disposition it
// has); a SIGPIPE raised meanwhile is taken off this thread before the old mask returns.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
  }
  ~SigpipeBlock() {
    const timespec no_wait{};
    while (::sigtimedwait(&pipe_only_, nullptr, &no_wait) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  SigpipeBlock(SigpipeBlock&&) = delete;
  SigpipeBlock& operator=(SigpipeBlock&&) = delete;

 private:
  sigset_t pipe_only_{};
  sigset_t previous_{};
};

}  // namespace

Result<PayloadWriter> PayloadWriter::over(UniqueFd pipe, std::string bytes) {
  PayloadWriter writer;
  if (!pipe.valid() || bytes.empty()) {
    return writer;  // `pipe` closes here
  }
  const int flags = ::fcntl(pipe.get(), F_GETFL);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  if (flags < 0 || ::fcntl(pipe.get(), F_SETFL, flags | O_NONBLOCK) != 0) {  // NOLINT(*-vararg)
    return Error::os("make the payload pipe non-blocking", errno);
  }
  writer.pipe_ = std::move(pipe);
  writer.bytes_ = std::move(bytes);
  return writer;
}

Result<void> PayloadWriter::write_some() {
  if (done()) {
    return {};
  }
  ssize_t n = 0;
  int error = 0;
  {
    const SigpipeBlock sigpipe_blocked;
    n = ::write(pipe_.get(), bytes_.data() + written_, bytes_.size() - written_);
    error = errno;
  }
  if (n > 0) {
    written_ += static_cast<std::size_t>(n);
  } else if (n < 0 && error != EAGAIN && error != EINTR) {
    pipe_.reset();
    if (error != EPIPE) {
      return Error::os("write the payload to the child's standard input", error);
    }
  }
  if (written_ == bytes_.size()) {
    pipe_.reset();
  }
  return {};
}

}  // namespace testkit
