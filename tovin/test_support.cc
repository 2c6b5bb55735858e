#include "tovin/test_support.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "harness/debug_form.h"
#include "testkit/own_executable.h"
#include "tests/fixtures/changelog_texts.h"
#include "tests/support/spool_probe.h"

namespace tovin::testing {

const std::string_view kSixEntryChangelog = fixtures::kSixEntryChangelog;

const std::string_view kOneEntryChangelog = fixtures::kOneEntryChangelog;

std::filesystem::path make_perch(const std::filesystem::path& home, std::string_view name,
                                 std::string_view session_id, std::string_view mode) {
  std::filesystem::path dir = home / "tovinery" / name;
  std::filesystem::create_directories(dir);
  write_file(dir / "ready", "");
  write_file(dir / "info.json",
             fmt::format(R"({{"tovin_id":"{}","started":"2026-05-17 00:00:00 PDT","pid":{},)"
                         R"("parent_pid":{},"mode":"{}","session_id":"{}","state":"{}",)"
                         R"("project_history":[]}})",
                         name, ::getpid(), ::getpid(), mode, session_id, mode));
  return dir;
}

Home::Home(std::optional<std::string_view> stored_version) {
  perch_dir = make_perch(dir.path(), "test-tovin", "test-session");
  write_file(dir.path() / "CHANGELOG.md", kSixEntryChangelog);
  if (stored_version) {
    write_file(dir.path() / "last-seen-version.json",
               fmt::format(R"({{"version":"{}"}})", *stored_version));
  }
}

std::optional<std::string> Home::sentinel() const {
  return read_file(dir.path() / "last-seen-version.json");
}

void make_fifo(const std::filesystem::path& path, harness::SourceLocation where) {
  if (::mkfifo(path.c_str(), 0600) != 0) {
    harness::fail(fmt::format("mkfifo {}: {}", path.string(), std::strerror(errno)), where);
  }
}

std::int64_t version_change_rows(const std::filesystem::path& spool) {
  return support::version_change_count_in(spool);
}

std::optional<std::string> latest_version_change_body(const std::filesystem::path& spool) {
  return support::latest_version_change_body_in(spool);
}

namespace {

// $variable when set, else the executable `name` built beside this test program.
std::filesystem::path built_program(const char* variable, std::string_view name) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing here changes this variable
  if (const char* path = std::getenv(variable); path != nullptr && *path != '\0') {
    return path;
  }
  return testkit::sibling_executable(name);
}

}  // namespace

std::filesystem::path tovin_binary() {
  return built_program("TOVIN_TEST_BINARY", "tovin");
}

std::filesystem::path fault_points_binary() {
  return built_program("TOVIN_FAULT_POINTS_BINARY", "tovin_fault_points");
}

testkit::Command tovin_command(std::vector<std::string> args) {
  testkit::Command command({tovin_binary().string()});
  for (std::string& arg : args) {
    command.arg(std::move(arg));
  }
  return command;
}

testkit::Command hook_idle_run(const std::filesystem::path& home, std::string_view running_version,
                               std::string payload,
                               const std::optional<std::filesystem::path>& program) {
  testkit::Command command({program ? program->string() : tovin_binary().string(), "hook-idle"});
  command.set_env("XAV_HOME", home.string())
      .set_env("HOME", home.string())
      .set_env("XAV_PLUGIN_ROOT", home.string())
      .set_env("XAV_OVERRIDE_PKG_VERSION", std::string(running_version))
      .remove_env("TOVIN_ECHO_COMMUNE")
      .payload(std::move(payload));
  return command;
}

testkit::Output run(const testkit::Command& command, harness::SourceLocation where) {
  testkit::Result<testkit::Output> output = command.run();
  if (!output.ok()) {
    harness::fail("cannot run tovin: " + harness::debug_form(output.error()), where);
  }
  return std::move(output.value());
}

}  // namespace tovin::testing
