#include "tovin/test_support.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "tests/fixtures/changelog_texts.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace tovin::testing {

const std::string_view kSixEntryChangelog = fixtures::kSixEntryChangelog;

const std::string_view kOneEntryChangelog = fixtures::kOneEntryChangelog;

namespace {

[[noreturn]] void fail_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// Runs `sql` (one column, at most one row) read-only against `spool`; none on any problem.
template <typename Read>
auto query_one(const std::filesystem::path& spool, const char* sql, Read read)
    -> std::optional<decltype(read(static_cast<sqlite3_stmt*>(nullptr)))> {
  std::error_code ec;
  if (!std::filesystem::exists(spool, ec)) {
    return std::nullopt;
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(spool.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, SqliteCloser> db(raw);
  if (rc != SQLITE_OK) {
    return std::nullopt;
  }
  sqlite3_busy_timeout(db.get(), 5000);
  sqlite3_stmt* stmt_raw = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql, -1, &stmt_raw, nullptr) != SQLITE_OK) {
    return std::nullopt;
  }
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> stmt(stmt_raw);
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
    return std::nullopt;
  }
  return read(stmt.get());
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovin-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    fail_errno("mkdtemp");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) {
    return;  // moved from
  }
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);  // best effort
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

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

void make_fifo(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) {
    fail_errno("mkfifo " + path.string());
  }
}

std::int64_t version_change_rows(const std::filesystem::path& spool) {
  return query_one(spool, "SELECT COUNT(*) FROM messages WHERE from_id = 'version-change'",
                   [](sqlite3_stmt* s) { return sqlite3_column_int64(s, 0); })
      .value_or(0);
}

std::optional<std::string> latest_version_change_body(const std::filesystem::path& spool) {
  return query_one(spool,
                   "SELECT body FROM messages WHERE from_id = 'version-change' "
                   "ORDER BY id DESC LIMIT 1",
                   [](sqlite3_stmt* s) {
                     const auto* text = sqlite3_column_text(s, 0);
                     return text ? std::string(reinterpret_cast<const char*>(text),
                                               static_cast<std::size_t>(sqlite3_column_bytes(s, 0)))
                                 : std::string();
                   });
}

std::vector<std::string> list_dir(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

ChildRun::ChildRun(std::filesystem::path program, std::vector<std::string> args)
    : program_(std::move(program)), args_(std::move(args)) {}

ChildRun::ChildRun(ChildRun&& other) noexcept
    : program_(std::move(other.program_)),
      args_(std::move(other.args_)),
      env_changes_(std::move(other.env_changes_)),
      stdin_(std::move(other.stdin_)),
      io_dir_(std::move(other.io_dir_)),
      pid_(std::exchange(other.pid_, -1)) {}

ChildRun& ChildRun::set_env(std::string name, std::string value) {
  env_changes_.emplace_back(std::move(name), std::move(value));
  return *this;
}

ChildRun& ChildRun::unset_env(std::string name) {
  env_changes_.emplace_back(std::move(name), std::nullopt);
  return *this;
}

ChildRun& ChildRun::stdin_bytes(std::string bytes) {
  stdin_ = std::move(bytes);
  return *this;
}

void ChildRun::start() {
  const std::filesystem::path in = io_dir_.path() / "stdin";
  const std::filesystem::path out = io_dir_.path() / "stdout";
  const std::filesystem::path err = io_dir_.path() / "stderr";
  write_file(in, stdin_);

  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    const std::size_t eq = text.find('=');
    if (eq != std::string_view::npos) {
      env.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
  }
  for (const auto& [name, value] : env_changes_) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> env_texts;
  env_texts.reserve(env.size());
  for (const auto& [name, value] : env) {
    std::string text = name;
    text += '=';
    text += value;
    env_texts.push_back(std::move(text));
  }
  std::vector<char*> envp;
  envp.reserve(env_texts.size() + 1);
  for (std::string& text : env_texts) {
    envp.push_back(text.data());
  }
  envp.push_back(nullptr);

  std::string program = program_.string();
  std::vector<std::string> arg_texts = args_;
  std::vector<char*> argv{program.data()};
  for (std::string& arg : arg_texts) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    throw std::system_error(rc, std::generic_category(), "posix_spawn " + program);
  }
}

ChildResult ChildRun::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      fail_errno("waitpid");
    }
  }
  return collect(status);
}

ChildResult ChildRun::collect(int status) {
  ChildResult result;
  pid_ = -1;
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.term_signal = WTERMSIG(status);
  }
  result.out = read_file(io_dir_.path() / "stdout").value_or("");
  result.err = read_file(io_dir_.path() / "stderr").value_or("");
  return result;
}

std::optional<ChildResult> ChildRun::wait_for(std::chrono::milliseconds deadline) {
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done < 0 && errno != EINTR) {
      fail_errno("waitpid");
    }
    if (done == pid_) {
      return collect(status);
    }
    if (std::chrono::steady_clock::now() >= give_up) {
      ::kill(pid_, SIGKILL);
      int ignored = 0;
      ::waitpid(pid_, &ignored, 0);
      pid_ = -1;
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

ChildRun::~ChildRun() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::filesystem::path tovin_binary() {
  if (const char* path = std::getenv("TOVIN_TEST_BINARY"); path != nullptr && *path != '\0') {
    return path;
  }
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "tovin";
}

ChildRun hook_idle_run(const std::filesystem::path& home, std::string_view running_version,
                       std::string payload) {
  ChildRun run(tovin_binary(), {"hook-idle"});
  run.set_env("XAV_HOME", home.string())
      .set_env("HOME", home.string())
      .set_env("XAV_PLUGIN_ROOT", home.string())
      .set_env("XAV_OVERRIDE_PKG_VERSION", std::string(running_version))
      .unset_env("TOVIN_ECHO_COMMUNE")
      .stdin_bytes(std::move(payload));
  return run;
}

}  // namespace tovin::testing
