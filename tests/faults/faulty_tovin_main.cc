// faulty_tovin: tovin itself, committing the one fault named in FAULTY_TOVIN_FAULT. Faults inside
// tovin's steps go in at its fault points (fault_injection.cc); the ways of being a hostile child,
// and the faults in what version-remind says, wrap tovin's run from outside.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "tests/faults/fault.h"
#include "tests/faults/fault_injection.h"
#include "tests/faults/faulty_output.h"
#include "tests/faults/misbehaviour.h"
#include "tovin/atomic_file.h"
#include "tovin/cli.h"
#include "tovin/environment.h"
#include "tovin/semver.h"
#include "tovin/sentinel.h"

namespace {

constexpr int kUnknownFault = 3;
constexpr int kRefusalStatus = 1;

void record_start() {
  if (const char* record = std::getenv(faults::kStartRecordVariable);  // NOLINT(concurrency-*)
      record != nullptr && *record != '\0') {
    (void)tovin::replace_file_atomically(record, "started\n");
  }
}

void set_or_unset(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);  // NOLINT(concurrency-mt-unsafe): single-threaded start-up
  } else {
    ::unsetenv(name);  // NOLINT(concurrency-mt-unsafe)
  }
}

// The home and the plugin root trade places, before tovin reads either.
void swap_home_and_plugin_root() {
  const tovin::Environment env = tovin::Environment::from_process();
  const std::optional<std::filesystem::path> home = env.home_dir();
  set_or_unset("XAV_HOME", env.plugin_root);
  set_or_unset("XAV_PLUGIN_ROOT", home ? std::optional<std::string>(home->string()) : std::nullopt);
}

// Runs tovin with its standard error held back, and returns what it wrote there.
std::string run_holding_stderr(int argc, char** argv, int& status) {
  const base::UniqueFd held(::memfd_create("faulty_tovin_stderr", MFD_CLOEXEC));
  const base::UniqueFd saved(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));  // NOLINT(*-vararg)
  if (!held || !saved) {
    status = tovin::cli::run_process(argc, argv);
    return "";
  }
  std::fflush(stderr);
  ::dup2(held.get(), STDERR_FILENO);
  status = tovin::cli::run_process(argc, argv);
  std::cerr.flush();
  std::fflush(stderr);
  ::dup2(saved.get(), STDERR_FILENO);
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(held.get(), buffer, sizeof buffer, at);
    if (n <= 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

int faulty_hook_idle(faults::Fault fault, int argc, char** argv) {
  if (fault == faults::Fault::kPayloadNotRead) {
    return 0;  // gone before the host has written its payload
  }
  const int status = tovin::cli::run_process(argc, argv);
  faults::write_stdout(faults::hook_idle_stdout(fault));
  return fault == faults::Fault::kHookIdleExits1 ? 1 : status;
}

// version-remind, with the faults that change what it says or how it ends.
int faulty_version_remind(faults::Fault fault, int argc, char** argv) {
  using faults::Fault;
  const std::optional<std::string_view> argument =
      argc == 3 ? std::optional<std::string_view>(argv[2]) : std::nullopt;
  if (!argument) {
    if (fault != Fault::kMissingArgExits0 && fault != Fault::kMissingArgWhiteSpaceStderr &&
        fault != Fault::kMissingArgSilent) {
      return tovin::cli::run_process(argc, argv);
    }
    int status = 0;
    const std::string usage = run_holding_stderr(argc, argv, status);
    faults::write_stderr(faults::missing_argument_text(fault, usage));
    return fault == Fault::kMissingArgExits0 ? 0 : status;
  }
  if (argc != 3 || tovin::semver::parse(*argument)) {
    return tovin::cli::run_process(argc, argv);
  }
  int status = 0;
  const std::string refusal = run_holding_stderr(argc, argv, status);
  const std::optional<std::filesystem::path> home = tovin::Environment::from_process().home_dir();
  if (fault == Fault::kRemindAcceptsAnything && home) {
    (void)tovin::replace_file_atomically(tovin::sentinel::path_in(*home),
                                         faults::unchecked_sentinel(*argument));
    return 0;
  }
  faults::write_stderr(faults::tampered_refusal(fault, refusal));
  if (fault == Fault::kRemindRefusalLeavesEmptySentinel && home) {
    // Opened the sentinel for writing before the version was checked.
    (void)tovin::replace_file_atomically(tovin::sentinel::path_in(*home), "");
  }
  return fault == Fault::kRemindRefusalExit2 && status == kRefusalStatus ? 2 : status;
}

}  // namespace

int main(int argc, char** argv) {
  record_start();
  faults::Fault fault = faults::Fault::kNone;
  if (const char* name = std::getenv(faults::kFaultVariable);  // NOLINT(concurrency-mt-unsafe)
      name != nullptr && *name != '\0') {
    const std::optional<faults::Fault> named = faults::fault_named(name);
    if (!named) {
      faults::write_stderr(std::string("faulty_tovin: unknown fault '") + name + "' in " +
                           faults::kFaultVariable + "\n");
      return kUnknownFault;
    }
    fault = *named;
  }
  faults::misbehave_before(fault);
  if (fault == faults::Fault::kHomeAndPluginRootSwapped) {
    swap_home_and_plugin_root();
  }
  faults::inject_into_tovin(fault);
  const std::string_view command = argc > 1 ? argv[1] : "";
  int status = 0;
  if (command == "hook-idle") {
    status = faulty_hook_idle(fault, argc, argv);
  } else if (command == "version-remind") {
    status = faulty_version_remind(fault, argc, argv);
  } else {
    status = tovin::cli::run_process(argc, argv);
  }
  return faults::misbehave_after(fault, status);
}
