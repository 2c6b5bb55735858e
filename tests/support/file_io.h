// The fixtures' and cases' file write: the kit's, failing the case at the statement that asked.
#ifndef TESTS_SUPPORT_FILE_IO_H_
#define TESTS_SUPPORT_FILE_IO_H_

#include <filesystem>
#include <string_view>

#include "harness/check.h"
#include "testkit/files.h"

namespace support {

// Creates or truncates `path` and writes `bytes`; a file-system error fails the case at `where`,
// the statement that asked for the write.
void write_file(const std::filesystem::path& path, std::string_view bytes,
                harness::SourceLocation where = harness::SourceLocation::current());

}  // namespace support

#endif  // TESTS_SUPPORT_FILE_IO_H_
