// Where the running test program lies, for finding the programs built beside it.
#ifndef TESTKIT_OWN_EXECUTABLE_H_
#define TESTKIT_OWN_EXECUTABLE_H_

#include <filesystem>
#include <string_view>

namespace testkit {

// The running executable's own path; empty when it cannot be found.
std::filesystem::path own_executable();

// `name` (UTF-8, with any executable suffix the caller wants) in the running executable's
// directory, whether or not such a file exists.
std::filesystem::path sibling_executable(std::string_view name);

}  // namespace testkit

#endif  // TESTKIT_OWN_EXECUTABLE_H_
