#include "tovin/cli.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tovin/build_info.h"
#include "tovin/diagnostics.h"
#include "tovin/env.h"
#include "tovin/hook_idle.h"
#include "tovin/version_remind.h"

namespace tovin::cli {
namespace {

int run_hook_idle(const Environment& env) {
  hook_idle::Config config;
  config.home = env.home_dir();
  config.plugin_root = env.plugin_root_dir();
  config.running_version = env.running_version();
  config.in_echo_commune = env.in_echo_commune();
  config.payload_fd = env::standard_input();
  // A Stop hook must never fail its host: whatever happens inside, the status is success.
  try {
    hook_idle::run(config, write_to_stderr);
  } catch (const std::exception& e) {
    write_to_stderr(std::string("hook-idle: unexpected error: ") + e.what());
  } catch (...) {
    write_to_stderr("hook-idle: unexpected error");
  }
  return 0;
}

// Exactly `tovin hook-idle`, which the parser can only read one way.
bool is_bare_hook_idle(int argc, const char* const* argv) {
  return argc == 2 && std::string_view(argv[1]) == "hook-idle";
}

// What a failed parse is reported as. A word the top level could not place (no command, no option
// of its own) is named: the parser would only say that a command is needed, or complain about the
// command that came after it, and the user wants to hear which word was not understood.
std::string parse_error_text(const CLI::App& app, const CLI::ParseError& error) {
  const std::vector<std::string> unread = app.remaining();
  if (!unread.empty()) {
    const std::string& word = unread.front();
    return word.starts_with('-') ? fmt::format("unknown option: {}", word)
                                 : fmt::format("unknown command: {}", word);
  }
  return error.what();
}

}  // namespace

int run(int argc, const char* const* argv, const Environment& env) {
  CLI::App app{"tovin: session hooks and version notices for the tovin plugin", "tovin"};
  app.set_version_flag("--version", std::string(built_version()));
  app.require_subcommand(1);

  CLI::App* hook_idle = app.add_subcommand(
      "hook-idle",
      "Stop hook: reads the host's JSON payload on stdin and, after a plugin upgrade, leaves one "
      "version-change notice in the session's perch spool. Never writes to stdout; always exits "
      "0. A downgrade is recorded silently.");
  // Arguments a newer host may pass must not fail its Stop hook; they are reported and ignored.
  hook_idle->allow_extras();

  std::string version;
  CLI::App* version_remind =
      app.add_subcommand("version-remind",
                         "Record <version> as the last seen version, so the next idle hook "
                         "announces the upgrade from it again.");
  version_remind->add_option("version", version, "A semantic version, e.g. 1.10.9")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      return app.exit(e);  // --help and --version, on stdout
    }
    // The parser's error, then the usage of the command that was being parsed.
    std::cerr << app.get_name() << ": " << parse_error_text(app, e) << "\n\n";
    if (version_remind->parsed()) {
      std::cerr << version_remind->help(app.get_name());
    } else if (hook_idle->parsed()) {
      std::cerr << hook_idle->help(app.get_name());
    } else {
      std::cerr << app.help();
    }
    return e.get_exit_code();
  }

  if (hook_idle->parsed()) {
    if (!hook_idle->remaining().empty()) {
      write_to_stderr(fmt::format("hook-idle: ignoring unexpected arguments: {}",
                                  fmt::join(hook_idle->remaining(), " ")));
    }
    return run_hook_idle(env);
  }
  if (version_remind->parsed()) {
    return version_remind::run(env.home_dir(), version, write_to_stderr);
  }
  return 1;  // require_subcommand(1) makes this unreachable
}

int run_process(int argc, const char* const* argv) {
  try {
    const Environment env = Environment::from_process();
    // The host runs `tovin hook-idle` at every idle moment. With no other argument the parser
    // could only choose that command, so it is run without building the parser at all.
    if (is_bare_hook_idle(argc, argv)) {
      return run_hook_idle(env);
    }
    return run(argc, argv, env);
  } catch (const std::exception& e) {
    write_to_stderr(std::string("unexpected error: ") + e.what());
  }
  return 1;
}

}  // namespace tovin::cli
