// Whole-file reads and writes for the fixtures and cases: the kit's, under the names the cases use.
#ifndef TESTS_SUPPORT_FILE_IO_H_
#define TESTS_SUPPORT_FILE_IO_H_

#include <filesystem>
#include <string_view>

#include "harness/check.h"
#include "testkit/files.h"

namespace support {

using testkit::display_path;
using testkit::exists_followed;
using testkit::read_file;
using testkit::read_utf8_file;

// Creates or truncates `path` and writes `bytes`; a file-system error fails the case at `where`,
// the statement that asked for the write.
void write_file(const std::filesystem::path& path, std::string_view bytes,
                harness::SourceLocation where = harness::SourceLocation::current());

}  // namespace support

#endif  // TESTS_SUPPORT_FILE_IO_H_
