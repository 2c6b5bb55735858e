// What the platform room offers on top of its own calls, the same on every platform.
#include "tovin/env.h"

#include <string>
#include <string_view>
#include <vector>

namespace tovin::env {

base::Result<std::vector<std::string>, Status> list(const Directory& dir) {
  std::vector<std::string> names;
  base::Result<bool, Status> walked = find_name(dir, [&names](std::string_view name) {
    names.emplace_back(name);
    return false;
  });
  if (!walked) {
    return walked.error();
  }
  return names;
}

}  // namespace tovin::env
