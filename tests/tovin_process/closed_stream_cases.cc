// Runs of `tovin hook-idle` started with some of its standard streams closed, as a host or a
// shell line like `2>&-` may start it: the first files tovin opens would otherwise take those
// descriptors, and its diagnostics (or a payload read) would land in them.
#include <fmt/format.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "harness/debug_form.h"
#include "harness/harness.h"
#include "testkit/files.h"
#include "testkit/pattern.h"
#include "testkit/spool_probe.h"
#include "tests/support/perch_fixture.h"
#include "tests/tovin_process/process_fixture.h"
#include "tests/tovin_process/tovin_process_cases.h"

namespace tovin_process {
namespace {

struct ClosedSet {
  std::string_view label;
  bool in;
  bool out;
  bool err;
};

constexpr ClosedSet kClosedSets[] = {
    {"stdin", true, false, false},   {"stdout", false, true, false},
    {"stderr", false, false, true},  {"stdout and stderr", false, true, true},
    {"all three", true, true, true},
};

// `program` (a program and its leading arguments) run through a shell that closes the chosen
// descriptors just before it execs; `hook_idle_command` appends "hook-idle" after them.
testkit::Command with_closed(const ClosedSet& closed, const testkit::Command& program) {
  std::string script = "exec \"$@\"";
  script += closed.in ? " <&-" : "";
  script += closed.out ? " >&-" : "";
  script += closed.err ? " 2>&-" : "";
  return through_shell(script, program);
}

// Makes `home` (holding 1.10.9) one where tovin has diagnostics to write both before and while it
// holds its lock: another perch whose record is cut short, and an intent tovin did not write, which
// it reports and removes under the lock before it writes its own intent and the sentinel.
void lay_diagnostic_scene(const Home& home) {
  support::make_perch(home.path(), "cut-short");
  testkit::write_file_for_case(support::perch_dir(home.path(), "cut-short") / "info.json",
                               R"({"session_id":"test-sess)");
  testkit::write_file_for_case(home.path() / ".tovin-notice-intent.json",
                               R"({"from":"1.10.9","to":"1.10.10","perch":"test-tovin"})");
}

std::string read_or_mark(const std::filesystem::path& path) {
  testkit::Result<std::string> text = testkit::read_file(path);
  return text.ok() ? std::move(text.value()) : std::string("<unreadable>");
}

// `text` with the home's path and every intent id masked, so that two homes compare.
std::string masked(std::string text, const std::filesystem::path& home) {
  for (std::size_t at = text.find(home.string()); at != std::string::npos;
       at = text.find(home.string(), at)) {
    text.replace(at, home.string().size(), "<home>");
  }
  static const testkit::Pattern kId(R"("id":"[0-9a-f]{32}")");
  return kId.replace(text, R"("id":"<id>")");
}

// Every regular file below `home`, one line each, by relative path and in order, with its bytes
// masked; the spool (whose rows carry times) only by name, its rows being counted apart.
std::string files_below(const std::filesystem::path& home) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    if (!entry.is_regular_file()) {
      continue;
    }
    const std::string name = entry.path().lexically_relative(home).generic_string();
    files[name] = entry.path().filename() == "spool.db" ? "<spool>"
                                                        : masked(read_or_mark(entry.path()), home);
  }
  std::string listing;
  for (const auto& [name, bytes] : files) {
    listing += fmt::format("{} {:?}\n", name, bytes);
  }
  return listing;
}

// The lines of tovin's diagnostics, each from just after the last mention of the home's path
// (so that it reads the same in any home): a fragment that must not turn up inside any file.
std::vector<std::string> diagnostic_fragments(const std::string& stderr_bytes,
                                              const std::filesystem::path& home) {
  constexpr std::string_view kMark = "<home>";
  constexpr std::size_t kShortest = 8;  // anything shorter could be found by chance
  std::vector<std::string> fragments;
  const std::string text = masked(stderr_bytes, home);
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    std::string line = text.substr(start, end - start);
    if (const std::size_t at = line.rfind(kMark); at != std::string::npos) {
      line.erase(0, at + kMark.size());
    }
    if (line.size() >= kShortest) {
      fragments.push_back(std::move(line));
    }
  }
  return fragments;
}

void check_no_file_holds(const std::filesystem::path& home,
                         const std::vector<std::string>& fragments, std::string_view label) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    if (!entry.is_regular_file()) {
      continue;
    }
    const std::string bytes = read_or_mark(entry.path());
    for (const std::string& fragment : fragments) {
      HARNESS_CHECK_MSG(bytes.find(fragment) == std::string::npos,
                        "with {} closed, {} holds the diagnostic {:?}", label,
                        entry.path().lexically_relative(home).generic_string(), fragment);
    }
  }
}

// The whole idle moment with the streams of each set closed matches the same moment with all of
// them open (and, when stdin is closed, an empty payload): the same files byte for byte, the same
// notices, the same output on the streams left open, and none of the diagnostics in any file.
HARNESS_CASE(closed_standard_streams_take_no_file_and_no_diagnostic) {
  for (const ClosedSet& closed : kClosedSets) {
    const std::string payload = closed.in ? std::string() : std::string(kPayload);
    const Home reference("1.10.9");
    lay_diagnostic_scene(reference);
    const testkit::Output expected = run(hook_idle_run(reference.path(), "1.10.10", payload));
    HARNESS_CHECK_MSG(!expected.stderr_bytes.empty(),
                      "the scene for {} closed wrote no diagnostic to test with", closed.label);

    const Home home("1.10.9");
    lay_diagnostic_scene(home);
    const testkit::Command program = support::tovin_command();
    const testkit::Output result =
        run(support::hook_idle_command(with_closed(closed, program), home.path(), "1.10.10")
                .payload(payload));
    HARNESS_CHECK_EQ(result.status.code(), expected.status.code(),
                     "exit code with {} closed; stderr: {}", closed.label, result.stderr_bytes);
    if (!closed.out) {
      HARNESS_CHECK_EQ(result.stdout_bytes, expected.stdout_bytes, "stdout with {} closed",
                       closed.label);
    }
    if (!closed.err) {
      HARNESS_CHECK_EQ(masked(result.stderr_bytes, home.path()),
                       masked(expected.stderr_bytes, reference.path()), "stderr with {} closed",
                       closed.label);
    }
    HARNESS_CHECK_EQ(files_below(home.path()), files_below(reference.path()),
                     "the home's files with {} closed", closed.label);
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()),
                     std::int64_t{closed.in ? 0 : 1}, "notices with {} closed", closed.label);
    if (!closed.in) {
      HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                       "sentinel with {} closed", closed.label);
    }
    check_no_file_holds(home.path(), diagnostic_fragments(expected.stderr_bytes, reference.path()),
                        closed.label);
  }
}

// Stopped once the new sentinel is in place and before its intent is removed, the run leaves both
// files to be read: with stdout and stderr closed while they were written, each holds exactly what
// it holds when they are open, and the next idle moment gives no second notice.
HARNESS_CASE(closed_output_streams_leave_the_sentinel_and_intent_exact) {
  for (const ClosedSet& closed : kClosedSets) {
    if (closed.in) {
      continue;  // without a payload there is no notice, so neither file is written
    }
    auto stopped_run = [&](const Home& home, const testkit::Command& program) {
      testkit::Command command = support::hook_idle_command(program, home.path(), "1.10.10")
                                     .payload(std::string(kPayload));
      command.set_env("TOVIN_KILL_AT", "sentinel-recorded");
      const testkit::Output death = run(command);
      HARNESS_CHECK_EQ(death.status.signal(), std::optional<int>(SIGKILL),
                       "the run with {} closed stopped after the sentinel; exit code {}",
                       closed.label, death.status.code());
    };
    const testkit::Command fault_build({fault_points_binary().string()});
    const Home reference("1.10.9");
    lay_diagnostic_scene(reference);
    stopped_run(reference, fault_build);
    const Home home("1.10.9");
    lay_diagnostic_scene(home);
    stopped_run(home, with_closed(closed, fault_build));

    const std::filesystem::path intent = home.path() / ".tovin-notice-intent.json";
    HARNESS_CHECK_EQ(home.sentinel(), std::optional<std::string>(R"({"version":"1.10.10"})"),
                     "sentinel with {} closed", closed.label);
    HARNESS_CHECK_EQ(
        masked(read_or_mark(intent), home.path()),
        masked(read_or_mark(reference.path() / ".tovin-notice-intent.json"), reference.path()),
        "intent with {} closed", closed.label);
    HARNESS_CHECK_EQ(files_below(home.path()), files_below(reference.path()),
                     "files left with {} closed", closed.label);

    const testkit::Output next = run(hook_idle_run(home.path(), "1.10.10", std::string(kPayload)));
    HARNESS_CHECK_EQ(next.status.code(), 0, "exit code of the next idle moment; stderr: {}",
                     next.stderr_bytes);
    HARNESS_CHECK_EQ(testkit::version_change_count_in(home.spool()), std::int64_t{1},
                     "notices with {} closed and one more idle moment", closed.label);
  }
}

// Where descriptors 0-2 of the running process `pid` lead, as /proc shows them (empty for a
// closed one), and whether any of its descriptors leads to `watched`; nothing once it has ended.
struct Descriptors {
  std::array<std::string, 3> standard;
  bool holds_watched = false;
};

std::optional<Descriptors> descriptors_of(testkit::sys::ProcessId pid,
                                          const std::filesystem::path& watched) {
  const std::filesystem::path fds = fmt::format("/proc/{}/fd", pid);
  std::error_code ec;
  std::filesystem::directory_iterator listing(fds, ec);
  if (ec) {
    return std::nullopt;
  }
  Descriptors seen;
  bool any = false;
  for (const auto& entry : listing) {
    any = true;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), ec);
    if (ec) {
      continue;  // closed since the listing
    }
    seen.holds_watched = seen.holds_watched || target == watched;
    const std::string name = entry.path().filename().string();
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '2') {
      seen.standard.at(static_cast<std::size_t>(name[0] - '0')) = target.string();
    }
  }
  if (!any) {
    return std::nullopt;  // an ended process that is not yet reaped lists no descriptor
  }
  return seen;
}

// Caught while it waits for a home lock held here, the run shows where its standard descriptors
// lead: a closed one was opened on /dev/null before anything else, so no file tovin writes (the
// lock first of all) sits where a diagnostic or a stray print would land in it.
HARNESS_CASE(closed_standard_streams_are_on_dev_null_before_any_file_opens) {
  constexpr int kTries = 20;  // a run that ends before it is caught is tried again
  for (const ClosedSet& closed : kClosedSets) {
    if (closed.in) {
      continue;  // without a payload there is no session, and the run never reaches the lock
    }
    const Home home("1.10.9");
    const std::filesystem::path lock_path = std::filesystem::canonical(home.path()) / ".tovin.lock";
    const testkit::Command command =
        support::hook_idle_command(with_closed(closed, support::tovin_command()), home.path(),
                                   "1.10.10")
            .payload(std::string(kPayload));
    std::optional<Descriptors> caught;
    for (int attempt = 0; attempt < kTries && !caught; ++attempt) {
      std::optional<HeldHomeLock> lock(std::in_place, home.path());
      testkit::Result<testkit::RunningChild> started = command.start();
      HARNESS_CHECK_MSG(started.ok(), "cannot start tovin: {}",
                        started.ok() ? std::string() : harness::debug_form(started.error()));
      testkit::RunningChild& child = started.value();
      for (std::optional<Descriptors> now = descriptors_of(child.pid(), lock_path); now;
           now = descriptors_of(child.pid(), lock_path)) {
        if (now->holds_watched) {
          caught = std::move(now);
          break;
        }
        std::this_thread::yield();
      }
      lock.reset();
      const testkit::Result<testkit::Output> ended = child.wait();
      HARNESS_CHECK_MSG(ended.ok() && ended.value().status.code() == 0,
                        "the run with {} closed did not end with 0", closed.label);
    }
    HARNESS_CHECK_MSG(caught.has_value(), "no run with {} closed was caught holding {} in {} tries",
                      closed.label, lock_path.string(), kTries);
    const bool closed_fd[] = {closed.in, closed.out, closed.err};
    for (std::size_t fd = 0; fd < 3; ++fd) {
      const std::string& target = caught->standard.at(fd);
      HARNESS_CHECK_MSG(closed_fd[fd] ? target == "/dev/null" : target.starts_with("pipe:"),
                        "with {} closed, descriptor {} leads to {:?} while the lock is held",
                        closed.label, fd, target);
    }
  }
}

}  // namespace

std::span<const harness::TestCase> closed_stream_cases() {
  static constexpr harness::TestCase kCases[] = {
      harness::integration(closed_standard_streams_take_no_file_and_no_diagnostic_case),
      harness::integration(closed_output_streams_leave_the_sentinel_and_intent_exact_case),
      harness::integration(closed_standard_streams_are_on_dev_null_before_any_file_opens_case),
  };
  return kCases;
}

}  // namespace tovin_process
