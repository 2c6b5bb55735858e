/*
 * Hands the write to testkit::write_file and unwraps its result, passing the caller's location
 * along.
 */
#include "tests/support/file_io.h"

namespace support {

void write_file(const std::filesystem::path& path, std::string_view bytes,
                harness::SourceLocation where) {
  testkit::value_of(testkit::write_file(path, bytes), where);
}

}  // namespace support
