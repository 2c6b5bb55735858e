#include "testkit/temp_dir.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "testkit/command.h"
#include "testkit/files.h"
#include "testkit/live_resources.h"
#include "testkit/own_executable.h"
#include "testkit/system.h"
#include "testkit/testkit_test_tables.h"

namespace testkit_test {
namespace temp_dir_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets or clears TMPDIR for one scope and puts back what was there.
class TmpdirSetting {
 public:
  explicit TmpdirSetting(const std::optional<std::string>& value) {
    saved_ = testkit::sys::get_env("TMPDIR");
    const testkit::Result<void> done = put(value);
    HARNESS_CHECK_MSG(done.ok(), "{}", done.ok() ? std::string() : done.error().message());
  }
  // A name and value the platform took before; nothing to do if it refused now.
  ~TmpdirSetting() { static_cast<void>(put(saved_).ok()); }
  TmpdirSetting(const TmpdirSetting&) = delete;
  TmpdirSetting& operator=(const TmpdirSetting&) = delete;
  TmpdirSetting(TmpdirSetting&&) = delete;
  TmpdirSetting& operator=(TmpdirSetting&&) = delete;

 private:
  static testkit::Result<void> put(const std::optional<std::string>& value) {
    return value.has_value() ? testkit::sys::set_env("TMPDIR", *value)
                             : testkit::sys::unset_env("TMPDIR");
  }

  std::optional<std::string> saved_;
};

HARNESS_CASE_SCOPE(temp_dir);

HARNESS_CASE(temp_root_follows_tmpdir_unless_empty) {
  auto lock = ENV_LOCK.acquire();
  testkit::Result<testkit::TempDir> other = testkit::TempDir::create("testkit_root-");
  HARNESS_CHECK(other.ok());
  const std::string other_root = testkit::sys::path_to_utf8(other.value().path());
  const fs::path system_root = testkit::sys::default_temp_root();
  const struct {
    std::optional<std::string> tmpdir;
    fs::path root;
  } rows[] = {
      {std::nullopt, system_root},
      {"", system_root},
      {other_root, other.value().path()},
  };
  for (const auto& row : rows) {
    const TmpdirSetting setting(row.tmpdir);
    HARNESS_CHECK_EQ(testkit::temp_root().string(), row.root.string(), "TMPDIR {:?}",
                     row.tmpdir.value_or("(unset)"));
    testkit::Result<testkit::TempDir> dir = testkit::TempDir::create("testkit_test-");
    HARNESS_CHECK_MSG(dir.ok(), "TMPDIR {:?}: {}", row.tmpdir.value_or("(unset)"),
                      harness::debug_form(dir.ok() ? testkit::Error{} : dir.error()));
    HARNESS_CHECK_EQ(dir.value().path().parent_path().string(), row.root.string(), "parent");
  }
}

HARNESS_CASE(removed_with_content_unless_kept) {
  auto lock = ENV_LOCK.acquire();
  fs::path removed;
  {
    testkit::Result<testkit::TempDir> dir = testkit::TempDir::create("testkit_test-");
    HARNESS_CHECK(dir.ok());
    removed = dir.value().path();
    HARNESS_CHECK(removed.filename().string().starts_with("testkit_test-"));
    fs::create_directories(removed / "a" / "b");
    testkit::value_of(testkit::write_file(removed / "a" / "b" / "file", "x"));
  }
  HARNESS_CHECK_MSG(!testkit::exists_followed(removed), "left behind: {}", removed.string());

  fs::path kept;
  {
    testkit::Result<testkit::TempDir> dir = testkit::TempDir::create("testkit_test-");
    HARNESS_CHECK(dir.ok());
    kept = dir.value().keep();
  }
  const bool still_there = testkit::exists_followed(kept);
  std::error_code ignored;
  fs::remove_all(kept, ignored);
  HARNESS_CHECK_MSG(still_there, "a kept directory was removed: {}", kept.string());
}

#ifdef _WIN32
constexpr int kMissingParent = 3;  // ERROR_PATH_NOT_FOUND
#else
constexpr int kMissingParent = ENOENT;
#endif

HARNESS_CASE(missing_root_is_an_error_naming_the_path) {
  auto lock = ENV_LOCK.acquire();
  const TmpdirSetting setting(std::string("/nonexistent/testkit-root"));
  const testkit::Result<testkit::TempDir> dir = testkit::TempDir::create("testkit_test-");
  HARNESS_CHECK(!dir.ok());
  HARNESS_CHECK_EQ(dir.error().os_code, kMissingParent, "error code");
  const std::string named =
      testkit::sys::path_to_utf8(fs::path("/nonexistent/testkit-root") / "testkit_test-");
  HARNESS_CHECK_MSG(dir.error().context.find(named) != std::string::npos, "context: {}",
                    dir.error().context);
}

#ifndef _WIN32
// The stop tests send SIGTERM; Windows has no signal to send another process (its console events
// reach only processes sharing a console), so they are POSIX-only.

// The child side of the stop tests: a copy of this program started with kStopChildVariable.
constexpr const char* kStopChildVariable = "TESTKIT_TEST_STOP_CHILD";
constexpr const char* kStopChildPrefix = "testkit_stop-";

// Stops this process the way a user would (a signal to the process, which the stop thread takes),
// then gives that thread ample time to finish while this one still holds the registry's lock.
void stop_while_held(const fs::path& /*dir*/, bool /*creating*/) {
  ::kill(::getpid(), SIGTERM);
  std::this_thread::sleep_for(200ms);
}

void stop_while_creating(const fs::path& dir, bool creating) {
  if (creating) {
    stop_while_held(dir, creating);
  }
}

void stop_while_removing(const fs::path& dir, bool creating) {
  if (!creating) {
    stop_while_held(dir, creating);
  }
}

[[noreturn]] void wait_to_be_stopped() {
  std::this_thread::sleep_for(30s);
  std::_Exit(4);  // the stop never ended the program
}

// A directory with some content, so removing it takes a while.
testkit::TempDir filled_dir(int files) {
  testkit::Result<testkit::TempDir> dir = testkit::TempDir::create(kStopChildPrefix);
  if (!dir.ok()) {
    std::_Exit(3);
  }
  for (int i = 0; i < files; ++i) {
    if (!testkit::write_file(dir.value().path() / std::to_string(i), "x").ok()) {
      wait_to_be_stopped();  // the stop thread removed the directory under our feet
    }
  }
  return std::move(dir.value());
}

#endif
}  // namespace
}  // namespace temp_dir_test

int run_stop_child_if_asked() {
#ifdef _WIN32
  return -1;
#else
  // Read before this side starts anything that could touch the environment.
  const char* mode =
      std::getenv(temp_dir_test::kStopChildVariable);  // NOLINT(concurrency-mt-unsafe)
  if (mode == nullptr) {
    return -1;
  }
  const std::string_view wanted(mode);
  if (wanted == "create" || wanted == "remove") {
    testkit::live::set_held_directory_hook(wanted == "create"
                                               ? &temp_dir_test::stop_while_creating
                                               : &temp_dir_test::stop_while_removing);
    temp_dir_test::filled_dir(100);  // made, filled and removed at once
    temp_dir_test::wait_to_be_stopped();
  }
  // "churn": directories made, filled and removed until a stop comes, at whatever moment.
  while (true) {
    temp_dir_test::filled_dir(300);
  }
#endif
}

namespace temp_dir_test {
namespace {
#ifndef _WIN32

struct StopChildRun {
  testkit::Output output;
  std::vector<std::string> left;
};

// Starts the child side in `mode` with its own TMPDIR, sends SIGTERM after `delay` unless the
// child stops itself, and reports how it ended and what it left.
StopChildRun run_stop_child(std::string_view mode, std::chrono::milliseconds delay) {
  testkit::Result<testkit::TempDir> root = testkit::TempDir::create("testkit_test-");
  HARNESS_CHECK(root.ok());
  testkit::Result<testkit::RunningChild> started =
      testkit::Command({testkit::own_executable().string()})
          .set_env(kStopChildVariable, std::string(mode))
          .set_env("TMPDIR", root.value().path().string())
          .deadline(60s)
          .start();
  HARNESS_CHECK_MSG(started.ok(), "cannot start the child: {}",
                    harness::debug_form(started.ok() ? testkit::Error{} : started.error()));
  if (delay.count() > 0) {
    std::this_thread::sleep_for(delay);
    ::kill(started.value().pid(), SIGTERM);
  }
  testkit::Result<testkit::Output> waited = started.value().wait();
  HARNESS_CHECK(waited.ok());
  return {waited.value(), testkit::list_dir(root.value().path())};
}

void check_stopped_cleanly(const StopChildRun& run, const std::string& label) {
  HARNESS_CHECK_EQ(run.output.status.signal(), std::optional<int>(SIGTERM),
                   "{}: the child must end by SIGTERM; stderr: {}", label, run.output.stderr_bytes);
  HARNESS_CHECK_MSG(run.left.empty(), "{}: left in TMPDIR: {}", label, fmt::join(run.left, ", "));
}

// A stop that lands while a directory is being made, or being removed, still leaves nothing.
HARNESS_CASE(stop_while_made_or_removed_leaves_nothing) {
  auto lock = ENV_LOCK.acquire();
  for (const char* mode : {"create", "remove"}) {
    check_stopped_cleanly(run_stop_child(mode, 0ms), mode);
  }
}

// The same without the seam: stops at unplanned moments of a loop that makes, fills and removes
// directories, so many land in the middle of a removal.
HARNESS_CASE(stop_at_any_moment_of_churn_leaves_nothing) {
  auto lock = ENV_LOCK.acquire();
  constexpr int kRuns = 24;
  for (int run = 0; run < kRuns; ++run) {
    const auto delay = std::chrono::milliseconds(20 + (run * 7) % 60);
    check_stopped_cleanly(run_stop_child("churn", delay), fmt::format("churn run {}", run));
  }
}
#endif

constexpr harness::TestCase kTests[] = {
    temp_root_follows_tmpdir_unless_empty_case,
    removed_with_content_unless_kept_case,
    missing_root_is_an_error_naming_the_path_case,
#ifndef _WIN32
    harness::integration(stop_while_made_or_removed_leaves_nothing_case),
    harness::integration(stop_at_any_moment_of_churn_leaves_nothing_case),
#endif
};

}  // namespace
}  // namespace temp_dir_test

std::span<const harness::TestCase> temp_dir_tests() {
  return temp_dir_test::kTests;
}

}  // namespace testkit_test
