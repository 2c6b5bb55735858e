// faulty_tovin: behaves like tovin except for the one fault named in FAULTY_TOVIN_FAULT.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "tests/faults/fault.h"
#include "tests/faults/faulty_hook_idle.h"
#include "tests/faults/faulty_version_remind.h"
#include "tests/faults/misbehaviour.h"
#include "tovin/atomic_file.h"
#include "tovin/environment.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kUnknownFault = 3;

void record_start() {
  if (const char* record = std::getenv(faults::kStartRecordVariable);
      record != nullptr && *record != '\0') {
    (void)tovin::replace_file_atomically(record, "started\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  record_start();
  faults::Fault fault = faults::Fault::kNone;
  if (const char* name = std::getenv(faults::kFaultVariable); name != nullptr && *name != '\0') {
    const std::optional<faults::Fault> named = faults::fault_named(name);
    if (!named) {
      faults::write_stderr(std::string("faulty_tovin: unknown fault '") + name + "' in " +
                           faults::kFaultVariable + "\n");
      return kUnknownFault;
    }
    fault = *named;
  }
  const std::string_view command = argc > 1 ? argv[1] : "";
  const tovin::Environment env = tovin::Environment::from_process();
  if (command == "hook-idle" && argc == 2) {
    return faults::run_faulty_hook_idle(fault, env);
  }
  if (command == "version-remind" && argc <= 3) {
    return faults::run_faulty_version_remind(
        fault, env, argc == 3 ? std::optional<std::string_view>(argv[2]) : std::nullopt);
  }
  faults::write_stderr("usage: faulty_tovin hook-idle | faulty_tovin version-remind <version>\n");
  return kUsageError;
}
