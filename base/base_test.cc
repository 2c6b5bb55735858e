#include <string>
#include <vector>

#include "base/result.h"
#include "base/unique_handle.h"
#include "harness/harness.h"

namespace base_test {

HARNESS_CASE_SCOPE(base_test);

// Records what it is asked to close, so a test can see each handle closed exactly once.
struct Counted {
  using Native = int;
  static constexpr int invalid() { return -1; }
  static std::vector<int>& closed() {
    static std::vector<int> list;
    return list;
  }
  static void close(int handle) { closed().push_back(handle); }
};
using Owner = base::UniqueHandle<Counted>;

HARNESS_CASE(a_handle_is_closed_once_whoever_holds_it_last) {
  Counted::closed().clear();
  {
    Owner first(3);
    Owner second(std::move(first));
    // A moved-from owner is defined to hold nothing, and that is what this checks.
    // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    HARNESS_CHECK(!first.valid());
    Owner third(5);
    third = std::move(second);  // closes 5, takes 3
    HARNESS_CHECK(Counted::closed() == std::vector<int>{5});
    Owner given(7);
    HARNESS_CHECK(given.release() == 7);
    HARNESS_CHECK(!given);
  }
  HARNESS_CHECK((Counted::closed() == std::vector<int>{5, 3}));
}

HARNESS_CASE(a_result_holds_one_of_its_two) {
  base::Result<std::string> value(std::string("v"));
  HARNESS_CHECK(value.ok());
  HARNESS_CHECK(*value == "v");
  base::Result<std::string> failed(base::Error{"why"});
  HARNESS_CHECK(!failed);
  HARNESS_CHECK(failed.error().message == "why");
  HARNESS_CHECK(failed.value_or("fallback") == "fallback");
  base::Result<> done;
  HARNESS_CHECK(done.ok());
  base::Result<> not_done(base::Error{"no"});
  HARNESS_CHECK(!not_done.ok());
}

constexpr harness::TestCase kCases[] = {
    a_handle_is_closed_once_whoever_holds_it_last_case,
    a_result_holds_one_of_its_two_case,
};

}  // namespace base_test

int main(int argc, char** argv) {
  return harness::run_static_tables(argc, argv, {base_test::kCases});
}
