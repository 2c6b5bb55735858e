#include "tests/support/file_io.h"

#include "tests/support/fixture_error.h"

namespace support {

void write_file(const std::filesystem::path& path, std::string_view bytes,
                harness::SourceLocation where) {
  failing_at(where, [&] { testkit::write_file(path, bytes); });
}

}  // namespace support
