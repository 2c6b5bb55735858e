/*
 * Works out which `tovin` the cases run and wraps it in a command. The inputs are gathered once
 * from the environment and the executable's own path, and the search then works from those inputs
 * and the file system. A published path is final: if it is unusable the search ends with an error
 * and does not fall back to the build directory.
 */
#include "tests/support/tovin_locate.h"

#include <algorithm>
#include <system_error>

#include "testkit/files.h"
#include "testkit/own_executable.h"
#include "testkit/system.h"
#include "tests/support/env_guard.h"

namespace support {
namespace {

// Uses the error-code forms throughout, so a directory that cannot be read gives an empty or
// shorter list and no exception. This list only feeds an error message.
std::vector<std::string> executable_names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (testkit::is_executable_file(it->path())) {
      names.push_back(testkit::display_path(it->path().filename()));
    }
  }
  // Directory order is unspecified; sorting keeps the message the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    text += text.empty() ? "" : ", ";
    text += name;
  }
  return text;
}

}  // namespace

LocateInputs current_locate_inputs() {
  LocateInputs inputs;
  inputs.published_path = get_env(kTovinVariable);
  inputs.runner = get_env(kRunnerVariable);
  inputs.own_executable = testkit::own_executable();
  return inputs;
}

std::vector<std::string> runner_argv(const std::optional<std::string>& runner,
                                     const std::string& program) {
  std::vector<std::string> argv;
  if (runner.has_value()) {
    std::string_view rest = *runner;
    // For "qemu-x86_64  -L /x" the pieces are "qemu-x86_64", an empty one between the two spaces,
    // "-L" and "/x"; the empty one is dropped. Quotes have no special meaning, so a runner path
    // with a space in it is split.
    while (!rest.empty()) {
      const std::size_t space = rest.find(' ');
      const std::string_view piece = rest.substr(0, space);
      if (!piece.empty()) {
        argv.emplace_back(piece);
      }
      // Without a further space the piece was the whole remainder, and the empty view ends the
      // loop.
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
  }
  argv.push_back(program);
  return argv;
}

std::filesystem::path build_bin_dir(const std::filesystem::path& own_executable) {
  std::filesystem::path dir = own_executable.parent_path();
  // Only the last directory counts: /b/bin/deps/t gives /b/bin, while /b/deps/bin/t gives
  // /b/deps/bin.
  if (dir.filename() == kDependencyDirectory) {
    return dir.parent_path();
  }
  return dir;
}

Result<Command> locate_tovin(const LocateInputs& inputs) {
  if (inputs.published_path.has_value()) {
    const std::filesystem::path published = testkit::sys::path_from_utf8(*inputs.published_path);
    const std::string context = std::string(kTovinVariable) + "=" + *inputs.published_path;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(published, error);
    if (std::filesystem::is_directory(status)) {
      // "No such file" would send the user looking for a path that is right there.
      return Error::os(context, testkit::sys::kErrorIsDirectory);
    }
    if (!std::filesystem::is_regular_file(status)) {
      // `error` is clear when something other than a file or directory exists at the path, and the
      // not-found code is used then.
      return Error::os(context, error ? error.value() : testkit::sys::kErrorNotFound);
    }
    // Passes on the published text itself, not a path converted back, so the command holds exactly
    // what the variable said.
    return Command(runner_argv(inputs.runner, *inputs.published_path));
  }

  const std::filesystem::path bin_dir = build_bin_dir(inputs.own_executable);
  const std::filesystem::path beside =
      bin_dir / ("tovin" + std::string(testkit::sys::kExecutableSuffix));
  if (testkit::is_executable_file(beside)) {
    return Command(runner_argv(inputs.runner, testkit::sys::path_to_utf8(beside)));
  }
  std::error_code error;
  if (std::filesystem::is_regular_file(beside, error)) {
    // Found but unusable: listing the directory would hide the one file that matters.
    return Error::not_located(std::string(kTovinVariable) + " is unset and " +
                              testkit::display_path(beside) + " is not executable");
  }

  const std::vector<std::string> names = executable_names_in(bin_dir);
  return Error::not_located(
      std::string(kTovinVariable) + " is unset and there is no `" +
      testkit::display_path(beside.filename()) + "` in " + testkit::display_path(bin_dir) +
      (names.empty() ? std::string("; run the cases through CTest, which sets it")
                     : "; executables there: " + joined(names)));
}

Result<Command> locate_tovin() {
  return locate_tovin(current_locate_inputs());
}

}  // namespace support
