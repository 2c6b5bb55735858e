// libFuzzer's entry points for the fuzz preset's one executable, which links every fuzz target and
// is started through a symbolic link a target (bin/NAME): the name it is started by picks the
// target, so each runs as if it were a program of its own, re-executions by -fork and -jobs too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "testkit/fuzz_target.h"

namespace {

testkit::fuzz::Entry chosen = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  std::string_view program = *argc > 0 ? (*argv)[0] : "";
  program.remove_prefix(program.find_last_of('/') + 1);  // npos + 1 is 0: no directory
  const testkit::fuzz::Target* target = testkit::fuzz::target_named(program);
  if (target == nullptr) {
    std::exit(2);
  }
  chosen = target->entry;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return chosen(data, size);
}
