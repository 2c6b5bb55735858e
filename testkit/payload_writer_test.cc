/*
 * Drives the payload writer over real descriptors, calling write_some() directly where a program
 * would wait for room first. The descriptor under test moves into the writer, so the writer alone
 * decides when it closes. Where a case keeps the read end, it reads there what came through, and a
 * read of 0 bytes proves that the writer let go.
 */
#include "testkit/payload_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "harness/harness.h"
#include "testkit/testkit_test_tables.h"

namespace testkit_test {
namespace payload_writer_test {
namespace {

using base::UniqueFd;
using testkit::PayloadWriter;
using testkit::Result;

// Each end is owned separately, so a test can close or hand over one while the other stays open.
struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Pipe make_pipe() {
  std::array<int, 2> fds{};
  HARNESS_CHECK_EQ(::pipe2(fds.data(), O_CLOEXEC), 0, "pipe2");
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Takes over `fd` and fails the test when the writer cannot be made. The message asks for error()
// only when the result holds one.
PayloadWriter writer_over(UniqueFd fd, std::string bytes) {
  Result<PayloadWriter> writer = PayloadWriter::over(std::move(fd), std::move(bytes));
  HARNESS_CHECK_MSG(writer.ok(), "no writer: {}",
                    writer.ok() ? std::string() : harness::debug_form(writer.error()));
  return std::move(writer.value());
}

HARNESS_CASE_SCOPE(payload_writer);

// A reader that closed its end is the child's choice and ends the payload quietly; any other
// failure would hand the child a cut payload as if whole, so it is the run's error.
HARNESS_CASE(a_closed_reader_ends_the_payload_other_failures_are_errors) {
  struct Row {
    std::string_view label;
    std::optional<int> error;  // none: no error expected
  };
  const Row rows[] = {
      {"reader closed its end", std::nullopt},
      {"device full", ENOSPC},
      {"descriptor not open for writing", EBADF},
  };
  for (const Row& row : rows) {
    UniqueFd target;
    Pipe pipe = make_pipe();
    if (!row.error.has_value()) {
      // With no reader left, the write fails with EPIPE, which write_some() turns into success.
      pipe.read_end.reset();
      target = std::move(pipe.write_end);
    } else if (*row.error == ENOSPC) {
      // /dev/full opens normally and fails each write with ENOSPC, so the error comes from
      // write_some() and not from over().
      target = UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    } else {
      // A read end accepts the non-blocking flag, so over() succeeds and the write is what fails,
      // with EBADF.
      target = std::move(pipe.read_end);
    }
    PayloadWriter writer = writer_over(std::move(target), "payload");
    const Result<void> written = writer.write_some();
    HARNESS_CHECK_EQ(written.ok(), !row.error.has_value(), "{}: {}", row.label,
                     written.ok() ? std::string("ok") : harness::debug_form(written.error()));
    if (row.error.has_value()) {
      HARNESS_CHECK_EQ(written.error().os_code, *row.error, "{}: errno", row.label);
    }
    HARNESS_CHECK_MSG(writer.done(), "{}: still writing", row.label);
    // A signal stays pending only while it is blocked, so this catches a leftover when SIGPIPE was
    // already blocked before the write; otherwise it would have been delivered as the old mask
    // returned.
    sigset_t pending;
    sigpending(&pending);
    HARNESS_CHECK_MSG(sigismember(&pending, SIGPIPE) == 0, "{}: a SIGPIPE is left pending",
                      row.label);
  }
}

// A full pipe takes part of the payload and the rest later; nothing is lost or repeated.
HARNESS_CASE(a_full_pipe_takes_the_rest_once_drained) {
  Pipe pipe = make_pipe();
  constexpr int kPipeBytes = 4096;
  // The call returns the capacity really set, which the kernel may round up; the arithmetic below
  // needs exactly 4096.
  HARNESS_CHECK_EQ(::fcntl(pipe.write_end.get(), F_SETPIPE_SZ, kPipeBytes), kPipeBytes,
                   "pipe size");  // NOLINT(cppcoreguidelines-pro-type-vararg)
  std::string payload;
  // Running numbers make a lost or repeated stretch show up in the comparison. The size reaches 3
  // * 4096 + 7 = 12295, so the payload takes three full pipes and a short last write.
  for (int i = 0; payload.size() < 3 * kPipeBytes + 7; ++i) {
    payload += std::to_string(i) + ',';
  }
  PayloadWriter writer = writer_over(std::move(pipe.write_end), payload);
  std::string received;
  // written() goes 4096, 8192, 12288, 12295, and the fourth round closes the pipe. The limit of
  // 100 rounds ends the test if the writer stops making progress.
  for (int round = 0; !writer.done(); ++round) {
    HARNESS_CHECK_MSG(round < 100, "payload not written after {} rounds", round);
    const Result<void> written = writer.write_some();
    HARNESS_CHECK(written.ok());
    HARNESS_CHECK_MSG(writer.written() == payload.size() || writer.written() % kPipeBytes == 0,
                      "a full pipe took {} bytes", writer.written());
    std::array<char, kPipeBytes> buffer{};
    // Only the write end is non-blocking, so the write has to come first in each round: reading an
    // empty pipe while the writer holds its end would wait for ever.
    const ssize_t n = ::read(pipe.read_end.get(), buffer.data(), buffer.size());
    HARNESS_CHECK_MSG(n > 0, "nothing in the pipe after round {}", round);
    received.append(buffer.data(), static_cast<std::size_t>(n));
  }
  std::array<char, 16> rest{};
  HARNESS_CHECK_EQ(::read(pipe.read_end.get(), rest.data(), rest.size()), ssize_t{0},
                   "end of input once written");
  HARNESS_CHECK_MSG(received == payload, "{} bytes came through as {}", payload.size(),
                    received.size());
}

HARNESS_CASE(an_empty_payload_is_the_end_of_input_at_once) {
  Pipe pipe = make_pipe();
  // over() itself closes the pipe here, so the read below sees the end of input without any
  // write_some() call.
  const PayloadWriter writer = writer_over(std::move(pipe.write_end), "");
  HARNESS_CHECK(writer.done());
  std::array<char, 16> buffer{};
  HARNESS_CHECK_EQ(::read(pipe.read_end.get(), buffer.data(), buffer.size()), ssize_t{0},
                   "end of input");
}

constexpr std::array kTests = {
    a_closed_reader_ends_the_payload_other_failures_are_errors_case,
    a_full_pipe_takes_the_rest_once_drained_case,
    an_empty_payload_is_the_end_of_input_at_once_case,
};

}  // namespace
}  // namespace payload_writer_test

std::span<const harness::TestCase> payload_writer_tests() {
  return payload_writer_test::kTests;
}

}  // namespace testkit_test
