// Runs a program as a child process and collects its exit status and output, for the tests that
// drive the demo suite from outside.
#ifndef HARNESS_TESTS_CHILD_RUN_H_
#define HARNESS_TESTS_CHILD_RUN_H_

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace harness::testing {

struct ChildRequest {
  std::string program;
  std::vector<std::string> args;
  // Added to the inherited environment, from which every HARNESS_* and DEMO_* variable is removed
  // first, so the parent's settings never leak into a run.
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<std::string> stdout_path;  // standard output to this file instead of a pipe
  std::chrono::seconds timeout{120};       // the child is killed after this long
};

struct ChildResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  int signal = 0;      // the terminating signal, if any
  bool timed_out = false;
  std::string out;
  std::string err;
};

// The result, or why the child could not be run.
std::variant<ChildResult, std::string> run_child(const ChildRequest& request);

// Path of a file in the directory of the running executable.
std::string sibling_executable(const std::string& name);

}  // namespace harness::testing

#endif  // HARNESS_TESTS_CHILD_RUN_H_
