/*
 * Locates the running program through sys and derives the paths of its neighbours from it.
 */
#include "testkit/own_executable.h"

#include "testkit/system.h"

namespace testkit {

std::filesystem::path own_executable() {
  return sys::own_executable();
}

std::filesystem::path sibling_executable(std::string_view name) {
  // When the own path is empty, this is just the name, relative to the current directory.
  return own_executable().parent_path() / sys::path_from_utf8(name);
}

}  // namespace testkit
