#include "harness/harness.h"
#include "tovin/test_registry.h"

int main(int argc, char** argv) {
  return harness::run_static_table(argc, argv, tovin::testing::all_cases());
}
