#include <iostream>

#include "harness/harness.h"

namespace {
void passes() {}
void fails() {
  HARNESS_CHECK_EQ(1 + 1, 3, "sum of {}", "ones");
}
void prints() {
  std::cout << "hello\n";
}
constexpr harness::TestCase kCases[] = {
    harness::make_case("passes", passes),
    harness::make_case("fails", fails),
    harness::make_case("prints", prints),
};
}  // namespace

int main(int argc, char** argv) {
  return harness::run_static_table(argc, argv, kCases);
}
