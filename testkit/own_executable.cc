/*
 * Finds programs beside the running one through /proc/self/exe; if that link cannot be read,
 * sibling_executable() is left with just `name`.
 */
#include "testkit/own_executable.h"

#include <system_error>

namespace testkit {

std::filesystem::path own_executable() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self;
}

std::filesystem::path sibling_executable(std::string_view name) {
  return own_executable().parent_path() / name;
}

}  // namespace testkit
