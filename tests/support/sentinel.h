// The version sentinel, last-seen-version.json in the home directory.
#ifndef TESTS_SUPPORT_SENTINEL_H_
#define TESTS_SUPPORT_SENTINEL_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "harness/check.h"

namespace support {

std::filesystem::path sentinel_path(const std::filesystem::path& home);

// The sentinel's text; nothing when it is absent, unreadable or not valid UTF-8. Never throws.
std::optional<std::string> read_sentinel(const std::filesystem::path& home);

// Writes {"version":"<version>"} with the version as given, not escaped, so a quote in it makes
// the sentinel invalid JSON on purpose. A file-system error fails the case at `where`.
void write_sentinel(const std::filesystem::path& home, std::string_view version,
                    harness::SourceLocation where = harness::SourceLocation::current());

// Writes `text` byte for byte. A file-system error fails the case at `where`.
void write_sentinel_raw(const std::filesystem::path& home, std::string_view text,
                        harness::SourceLocation where = harness::SourceLocation::current());

}  // namespace support

#endif  // TESTS_SUPPORT_SENTINEL_H_
