#include "tovin/test_support.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "harness/debug_form.h"
#include "testkit/own_executable.h"
#include "tests/fixtures/changelog_texts.h"
#include "tests/support/spool_probe.h"
#include "tovin/unique_fd.h"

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
  testkit::Result<std::string> text = read_file(dir.path() / "last-seen-version.json");
  if (!text.ok()) {
    return std::nullopt;
  }
  return std::move(text.value());
}

void make_fifo(const std::filesystem::path& path, harness::SourceLocation where) {
  if (::mkfifo(path.c_str(), 0600) != 0) {
    harness::fail(fmt::format("mkfifo {}: {}", path.string(), std::strerror(errno)), where);
  }
}

void make_socket(const std::filesystem::path& path, harness::SourceLocation where) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  if (name.size() >= sizeof address.sun_path) {
    harness::fail(fmt::format("socket path too long: {}", name), where);
  }
  name.copy(address.sun_path, name.size());
  const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's own cast
  if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    harness::fail(fmt::format("bind {}: {}", name, std::strerror(errno)), where);
  }
  // Closing leaves the socket file behind, which is all the cases need.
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

namespace {

// The hook's environment for `home`, on whatever `command` runs.
testkit::Command with_hook_environment(testkit::Command command, const std::filesystem::path& home,
                                       std::string_view running_version, std::string payload) {
  command.set_env("XAV_HOME", home.string())
      .set_env("HOME", home.string())
      .set_env("XAV_PLUGIN_ROOT", home.string())
      .set_env("XAV_OVERRIDE_PKG_VERSION", std::string(running_version))
      .remove_env("TOVIN_ECHO_COMMUNE")
      .payload(std::move(payload));
  return command;
}

constexpr std::string_view kUnprivilegedId = "65534";  // "nobody" on Debian

// What runs a program as the unprivileged user: nothing unless this process is root.
std::vector<std::string> unprivileged_prefix() {
  if (::geteuid() != 0) {
    return {};
  }
  return {"setpriv", fmt::format("--reuid={}", kUnprivilegedId),
          fmt::format("--regid={}", kUnprivilegedId), "--clear-groups", "--"};
}

}  // namespace

testkit::Command hook_idle_run(const std::filesystem::path& home, std::string_view running_version,
                               std::string payload,
                               const std::optional<std::filesystem::path>& program) {
  return with_hook_environment(
      testkit::Command({program ? program->string() : tovin_binary().string(), "hook-idle"}), home,
      running_version, std::move(payload));
}

testkit::Command unprivileged_hook_idle_run(const std::filesystem::path& home,
                                            std::string_view running_version, std::string payload) {
  std::vector<std::string> argv = unprivileged_prefix();
  if (!argv.empty()) {
    const testkit::Output handed = run(testkit::Command(
        {"chown", "-R", fmt::format("{}:{}", kUnprivilegedId, kUnprivilegedId), home.string()}));
    HARNESS_CHECK_EQ(handed.status.code(), 0, "chown {}: {}", home.string(), handed.stderr_bytes);
    std::filesystem::permissions(home, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_exec);
  }
  argv.push_back(tovin_binary().string());
  argv.emplace_back("hook-idle");
  return with_hook_environment(testkit::Command(std::move(argv)), home, running_version,
                               std::move(payload));
}

void require_unreadable_to_the_hook(const std::filesystem::path& path,
                                    harness::SourceLocation where) {
  std::vector<std::string> argv = unprivileged_prefix();
  for (const char* piece : {"test", "-r"}) {
    argv.emplace_back(piece);
  }
  argv.push_back(path.string());
  const testkit::Output probe = run(testkit::Command(std::move(argv)), where);
  if (probe.status.code() != 1) {
    harness::fail(fmt::format("{} is readable to the user the hook runs as (uid {}, exit {}, {}); "
                              "the unreadable case cannot be tested here",
                              path.string(), ::geteuid(), harness::debug_form(probe.status),
                              probe.stderr_bytes),
                  where);
  }
}

testkit::Output run(const testkit::Command& command, harness::SourceLocation where) {
  testkit::Result<testkit::Output> output = command.run();
  if (!output.ok()) {
    harness::fail("cannot run tovin: " + harness::debug_form(output.error()), where);
  }
  return std::move(output.value());
}

}  // namespace tovin::testing
