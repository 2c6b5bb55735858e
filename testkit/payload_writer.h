// Feeds a child's standard input without ever waiting on it: a child that stops reading while its
// output needs draining would otherwise hold both sides for ever. POSIX only: its implementation
// is part of system_posix.cc (on Windows a thread of its own writes the payload).
#ifndef TESTKIT_PAYLOAD_WRITER_H_
#define TESTKIT_PAYLOAD_WRITER_H_

#include <cstddef>
#include <string>

#include "base/unique_fd.h"
#include "testkit/error.h"

namespace testkit {

class PayloadWriter {
 public:
  // Nothing to write: done from the start.
  PayloadWriter() = default;
  // Takes the write end of the child's input pipe and makes it non-blocking (only ours: the
  // child's end is another description). An error when it cannot be; the pipe is closed then. An
  // empty payload closes the pipe at once, so the child sees the end of its input; without a pipe
  // (a child that shares the starter's input) there is nothing to write.
  static Result<PayloadWriter> over(base::UniqueFd pipe, std::string bytes);

  // Writes what the pipe takes now. Once everything is written, or the child has closed its end
  // (it need not read its input; that is no error), the pipe is closed. Any other failure is an
  // error, and closes the pipe too: the child would otherwise see a cut payload as a whole one.
  // A SIGPIPE the write raises never reaches the program.
  Result<void> write_some();

  // The descriptor to watch for room, -1 once done.
  int fd() const { return pipe_.get(); }
  bool done() const { return !pipe_.valid(); }
  std::size_t written() const { return written_; }

 private:
  base::UniqueFd pipe_;
  std::string bytes_;
  std::size_t written_ = 0;
};

}  // namespace testkit

#endif  // TESTKIT_PAYLOAD_WRITER_H_
