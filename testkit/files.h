// Whole-file reads and writes, and the few file-system questions tests ask.
#ifndef TESTKIT_FILES_H_
#define TESTKIT_FILES_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "harness/source_location.h"
#include "testkit/error.h"

namespace testkit {

// Creates or truncates `path` and writes `bytes`. The error names the step and the path
// ("open <path>", "write <path>").
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

// write_file for a case: an error fails the case at `where`, the statement that asked for the
// write, so the report points into the case and not into its fixtures.
void write_file_for_case(const std::filesystem::path& path, std::string_view bytes,
                         harness::SourceLocation where = harness::SourceLocation::current());

// The whole file ("read <path>" when it cannot be opened or read, e.g. a directory).
Result<std::string> read_file(const std::filesystem::path& path);

// The whole file when it can be read and is valid UTF-8.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// True when the metadata of `path` can be read, links followed.
bool exists_followed(const std::filesystem::path& path);

// True when `path` leads to a regular file that this process may execute.
bool is_executable_file(const std::filesystem::path& path);

// A path as text for messages, with bytes that are not UTF-8 shown as U+FFFD.
std::string display_path(const std::filesystem::path& path);

// The names directly under `dir` in display form, sorted; empty when it cannot be listed.
std::vector<std::string> list_dir(const std::filesystem::path& dir);

}  // namespace testkit

#endif  // TESTKIT_FILES_H_
