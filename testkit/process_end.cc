#include "testkit/process_end.h"

#include <string>
#include <thread>

#include "testkit/files.h"

namespace testkit {

bool has_ended(pid_t pid) {
  const Result<std::string> read = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!read.ok()) {
    return true;
  }
  const std::string* stat = &read.value();
  // "PID (NAME) STATE ...": the name may hold anything, so the state follows the last ')'.
  const std::size_t end_of_name = stat->rfind(')');
  return end_of_name != std::string::npos && stat->compare(end_of_name, 4, ") Z ") == 0;
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!has_ended(pid)) {
    if (std::chrono::steady_clock::now() >= give_up) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace testkit
