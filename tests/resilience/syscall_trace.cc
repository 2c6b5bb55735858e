/*
 * Runs a command under strace, either to list its system calls or to disturb one of them.
 * trace_calls numbers each call among those of its own name, and killed_at and failed_at use that
 * name and number to hit the same call in a fresh run. This only works if the command makes its
 * calls in the same order each time. injected_error picks an error that suits a call, and
 * touching_span narrows the list to the stretch that deals with given paths.
 */
#include "tests/resilience/syscall_trace.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "harness/check.h"
#include "testkit/environment.h"
#include "testkit/files.h"

namespace resilience {
namespace {

using namespace std::string_view_literals;

// A program built with LeakSanitizer checks leaks at exit by tracing itself, which it cannot do
// while strace traces it; everything else the sanitizers check stays on.
constexpr std::string_view kSanitizerOptions = "ASAN_OPTIONS";

std::string call_name(std::string_view line) {
  // A call's line starts with its name and an opening parenthesis. Lines for signals and exits
  // start with --- or +++, so end stays 0 and the name comes back empty.
  std::size_t end = 0;
  while (end < line.size() &&
         (std::isalnum(static_cast<unsigned char>(line[end])) != 0 || line[end] == '_')) {
    ++end;
  }
  if (end == 0 || end >= line.size() || line[end] != '(') {
    return {};
  }
  return std::string(line.substr(0, end));
}

// Whether `line` names `path` or a path below it: as a quoted argument, or as the path strace -y
// shows after a descriptor ("3</tmp/x>"). The path elsewhere is data, as in a sanitizer's read of
// /proc/self/environ ("HOME=<sandbox>..."), which touches nothing.
bool names_path(std::string_view line, std::string_view path) {
  for (std::size_t at = line.find(path); at != std::string_view::npos;
       at = line.find(path, at + 1)) {
    // The characters on both sides decide. With path /tmp/x, the argument "/tmp/x/a" matches,
    // while "/tmp/xy" does not because y follows. A failed match moves on to the next occurrence
    // in the line.
    const std::size_t end = at + path.size();
    const bool opens = at > 0 && (line[at - 1] == '"' || line[at - 1] == '<');
    const bool closes =
        end < line.size() && (line[end] == '/' || line[end] == '"' || line[end] == '>');
    if (opens && closes) {
      return true;
    }
  }
  return false;
}

}  // namespace

support::Command under_strace(const support::Command& command,
                              std::vector<std::string> strace_options) {
  std::vector<std::string> front = {"strace", "-qq"};
  front.insert(front.end(), std::make_move_iterator(strace_options.begin()),
               std::make_move_iterator(strace_options.end()));
  // Ends strace's own options, so that flags of the command are not taken for them.
  front.emplace_back("--");
  support::Command traced = command.behind(front);
  const std::optional<std::string> sanitizer =
      testkit::value_in(command.child_environment(), std::string(kSanitizerOptions));
  // Options already set are kept, and detect_leaks=0 goes last so that it overrides an earlier
  // setting of the same option.
  traced.set_env(std::string(kSanitizerOptions), sanitizer.has_value() && !sanitizer->empty()
                                                     ? *sanitizer + ":detect_leaks=0"
                                                     : "detect_leaks=0");
  return traced;
}

std::vector<TracedCall> trace_calls(const support::Command& command,
                                    const std::filesystem::path& trace_file) {
  const support::Command traced = under_strace(command, {"-y", "-o", trace_file.string()});
  testkit::Result<testkit::Output> output = traced.run();
  HARNESS_CHECK_MSG(output.ok(),
                    "strace cannot be started (install it: scripts/bootstrap --all): {}",
                    output.ok() ? std::string() : harness::debug_form(output.error()));
  const std::string text = testkit::read_file(trace_file).value_or(std::string());
  HARNESS_CHECK_MSG(!text.empty(),
                    "strace wrote no trace (is tracing forbidden here?); it said: {}",
                    output.value().stderr_bytes);
  std::vector<TracedCall> calls;
  std::map<std::string, std::size_t, std::less<>> seen;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      end = text.size();
    }
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    std::string name = call_name(line);
    if (name.empty()) {
      continue;  // a signal or an exit, not a call
    }
    // Counts from 1 within each name, as strace's when= does: openat, read, openat get 1, 1 and 2.
    // It must be taken before name is moved away on the next line.
    const std::size_t occurrence = ++seen[name];
    calls.push_back(TracedCall{std::move(name), occurrence, std::string(line)});
  }
  return calls;
}

// Kills the run at one call found by trace_calls. For the third write the option reads
// inject=write:signal=KILL:when=3. The trace itself is of no use here and goes to /dev/null, which
// keeps it out of the command's stderr.
support::Command killed_at(const support::Command& command, const TracedCall& call) {
  return under_strace(command,
                      {"-o", "/dev/null", "-e", "trace=" + call.name, "-e",
                       fmt::format("inject={}:signal=KILL:when={}", call.name, call.occurrence)});
}

// Here the chosen call is not carried out: strace makes it return error_name, and the program runs
// on from there.
support::Command failed_at(const support::Command& command, const TracedCall& call,
                           std::string_view error_name) {
  return under_strace(
      command, {"-o", "/dev/null", "-e", "trace=" + call.name, "-e",
                fmt::format("inject={}:error={}:when={}", call.name, error_name, call.occurrence)});
}

// Gives an error the call could plausibly meet: no space for calls that write or add names, an
// interruption for those that wait, an I/O error for other file calls. A name in none of the
// tables, such as brk, gives nothing. The views point at string literals, so they stay valid.
std::optional<std::string_view> injected_error(const TracedCall& call) {
  const std::string_view call_name = call.name;
  // Only a lock that waits can be interrupted; the other fcntl and flock calls return at once.
  if (call_name == "fcntl") {
    return call.line.find("F_SETLKW") != std::string::npos ? std::optional("EINTR"sv)
                                                           : std::nullopt;
  }
  if (call_name == "flock") {
    return call.line.find("LOCK_NB") == std::string::npos ? std::optional("EINTR"sv) : std::nullopt;
  }
  static constexpr std::array kWriting = {
      "write",     "pwrite64", "writev",    "pwritev", "pwritev2", "fsync",          "fdatasync",
      "ftruncate", "truncate", "fallocate", "rename",  "renameat", "renameat2",      "link",
      "linkat",    "symlink",  "symlinkat", "mkdir",   "mkdirat",  "sync_file_range"};
  static constexpr std::array kWaiting = {
      "fcntl", "flock",  "wait4",    "nanosleep",  "clock_nanosleep", "poll",
      "ppoll", "select", "pselect6", "epoll_wait", "epoll_pwait"};
  static constexpr std::array kFiles = {
      "read",       "pread64", "readv",    "preadv",   "preadv2",    "openat",
      "open",       "creat",   "close",    "lseek",    "getdents64", "newfstatat",
      "fstat",      "stat",    "lstat",    "statx",    "access",     "faccessat",
      "faccessat2", "unlink",  "unlinkat", "rmdir",    "readlink",   "readlinkat",
      "fchmod",     "fchown",  "fchmodat", "fchownat", "utimensat",  "mmap"};
  const auto in = [call_name](const auto& names) {
    return std::find(names.begin(), names.end(), call_name) != names.end();
  };
  if (in(kWriting)) {
    return "ENOSPC";
  }
  if (in(kWaiting)) {
    return "EINTR";
  }
  if (in(kFiles)) {
    return "EIO";
  }
  return std::nullopt;
}

// Needs lines traced with -y, since both tests look for the path shown behind a descriptor. With
// no paths given, only calls on standard input count.
bool touches(const TracedCall& call, const std::vector<std::string>& paths) {
  if (call.line.find("(0<") != std::string::npos) {
    return true;  // standard input: the payload
  }
  return std::any_of(paths.begin(), paths.end(),
                     [&call](const std::string& path) { return names_path(call.line, path); });
}

std::optional<CallSpan> touching_span(const std::vector<TracedCall>& calls,
                                      const std::vector<std::string>& paths) {
  const auto touching = [&paths](const TracedCall& call) { return touches(call, paths); };
  const auto first = std::find_if(calls.begin(), calls.end(), touching);
  if (first == calls.end()) {
    return std::nullopt;
  }
  // Searching backwards cannot fail once a first match exists. Both ends count from 1 and are
  // included: with 10 calls and matches at indexes 2 and 6, first is 2 + 1 = 3, and the reverse
  // search stops 3 steps in, so last is 10 - 3 = 7.
  const auto last = std::find_if(calls.rbegin(), calls.rend(), touching);
  return CallSpan{static_cast<std::size_t>(first - calls.begin()) + 1,
                  static_cast<std::size_t>(calls.rend() - last)};
}

}  // namespace resilience
