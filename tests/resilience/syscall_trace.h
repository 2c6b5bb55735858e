// The system calls one run of a program makes, and runs of it with one of those calls killed or
// failed, through Debian's strace: its fault injection stops or fails the k-th call of one name,
// so the N-th call of a run is reached as "the k-th call of its name" read from an undisturbed
// trace of the same run.
#ifndef TESTS_RESILIENCE_SYSCALL_TRACE_H_
#define TESTS_RESILIENCE_SYSCALL_TRACE_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/tovin_command.h"

namespace resilience {

struct TracedCall {
  std::string name;        // e.g. "openat"
  std::size_t occurrence;  // 1 for the first call of this name in the run
  std::string line;        // the trace line, for messages
};

// `command` run under strace with `strace_options` (the program's own process only; leak checking
// off in a sanitized build, which cannot trace itself while traced).
support::Command under_strace(const support::Command& command,
                              std::vector<std::string> strace_options);

// Runs `command` once under strace (the program's own process, not its children), writing the
// trace to `trace_file`, and gives the calls in the order made. A run that cannot be traced
// fails the case with the reason (strace missing, tracing forbidden).
std::vector<TracedCall> trace_calls(const support::Command& command,
                                    const std::filesystem::path& trace_file);

// `command` run under strace with SIGKILL delivered as `call` is entered.
support::Command killed_at(const support::Command& command, const TracedCall& call);

// `command` run under strace with `call` failing with `error_name` (e.g. "ENOSPC") instead of
// being made.
support::Command failed_at(const support::Command& command, const TracedCall& call,
                           std::string_view error_name);

// The error a call fails with in the failing sweep: ENOSPC for calls that write, EINTR for calls
// that wait (a lock taken with waiting, a sleep, a poll), EIO for the rest of the file calls; none
// for calls that cannot fail so (a lock tried without waiting, flags set on a descriptor) and for
// calls that only set up the process (memory, signals, identity).
std::optional<std::string_view> injected_error(const TracedCall& call);

// Whether a trace line touches one of `paths` (as a path argument, or the path strace -y shows
// for a descriptor) or standard input; a path that only appears in data read or written does not.
bool touches(const TracedCall& call, const std::vector<std::string>& paths);

// The calls of a run, 1-based and inclusive, from the first that touches one of `paths` or
// standard input to the last; none when no call does.
struct CallSpan {
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t size() const { return last - first + 1; }
};
std::optional<CallSpan> touching_span(const std::vector<TracedCall>& calls,
                                      const std::vector<std::string>& paths);

}  // namespace resilience

#endif  // TESTS_RESILIENCE_SYSCALL_TRACE_H_
