/*
 * Reads and writes the version sentinel of a home directory. The reader and both writers get the
 * file from sentinel_path, so its name is decided in one place; reading turns any error into an
 * empty optional, while writing passes `where` on.
 */
#include "tests/support/sentinel.h"

#include <string>

#include "testkit/files.h"
#include "tests/support/fixture_error.h"

namespace support {

std::filesystem::path sentinel_path(const std::filesystem::path& home) {
  return home / "last-seen-version.json";
}

std::optional<std::string> read_sentinel(const std::filesystem::path& home) {
  testkit::Result<std::string> text = testkit::read_utf8_file(sentinel_path(home));
  if (!text.ok()) {
    return std::nullopt;
  }
  return std::move(text.value());
}

void write_sentinel(const std::filesystem::path& home, std::string_view version,
                    harness::SourceLocation where) {
  // Built by hand rather than by a JSON writer: the version goes in unescaped.
  std::string text = R"({"version":")";
  // Version 1.10.9 gives {"version":"1.10.9"}, with no line end.
  text += version;
  text += R"("})";
  testkit::write_file_for_case(sentinel_path(home), text, where);
}

void write_sentinel_raw(const std::filesystem::path& home, std::string_view text,
                        harness::SourceLocation where) {
  testkit::write_file_for_case(sentinel_path(home), text, where);
}

}  // namespace support
