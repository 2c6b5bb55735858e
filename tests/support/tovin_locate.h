// Finding the `tovin` executable that the same build produced.
#ifndef TESTS_SUPPORT_TOVIN_LOCATE_H_
#define TESTS_SUPPORT_TOVIN_LOCATE_H_

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testkit/command.h"
#include "testkit/error.h"

namespace support {

using testkit::Command;
using testkit::Error;
using testkit::Result;

// Set by CTest to the built `tovin`; set it by hand to hold another `tovin` build to the cases.
inline constexpr const char* kTovinVariable = "VERSION_CHANGELOG_TOVIN";
// A program (and its leading arguments, split at spaces) that runs `tovin`, e.g. "valgrind -q".
inline constexpr const char* kRunnerVariable = "VERSION_CHANGELOG_RUNNER";

// A test executable in this subdirectory of the build's executable directory looks for `tovin`
// one level up.
inline constexpr const char* kDependencyDirectory = "deps";

// What locating depends on, so it can be exercised without touching the real environment.
struct LocateInputs {
  std::optional<std::string> published_path;  // the value of kTovinVariable
  std::optional<std::string> runner;          // the value of kRunnerVariable
  std::filesystem::path own_executable;       // the test executable's own path
};

LocateInputs current_locate_inputs();

// A command for `tovin` with no arguments, behind the runner when one is configured. In order:
// the published path (an error when it is no existing file, the "is a directory" code when it is
// one); else `tovin` with the platform's executable suffix in the build's executable directory
// (see build_bin_dir); else an Error of kind kNotLocated whose context says so: that
// the `tovin` there is not executable, or, when there is none, which executables it sees.
Result<Command> locate_tovin(const LocateInputs& inputs);
Result<Command> locate_tovin();

// The directory that holds the build's executables: that of `own_executable`, or its parent when
// that directory is kDependencyDirectory.
std::filesystem::path build_bin_dir(const std::filesystem::path& own_executable);

// `runner` split at spaces, empty pieces dropped, then `program`.
std::vector<std::string> runner_argv(const std::optional<std::string>& runner,
                                     const std::string& program);

}  // namespace support

#endif  // TESTS_SUPPORT_TOVIN_LOCATE_H_
