// libFuzzer's entry point for an executable that links one fuzz target: the call goes on to the
// target its FUZZ_TARGET added.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "testkit/fuzz_target.h"

namespace {

testkit::fuzz::Entry the_one_target() {
  const std::vector<testkit::fuzz::Target>& targets = testkit::fuzz::targets();
  if (targets.size() != 1) {
    std::fprintf(stderr, "a libFuzzer executable links one fuzz target, this one %zu\n",
                 targets.size());
    std::abort();
  }
  return targets.front().entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const testkit::fuzz::Entry entry = the_one_target();
  return entry(data, size);
}
