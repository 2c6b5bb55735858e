// Read-only probes into a perch's spool database. Every problem reads as "nothing there".
#ifndef TESTKIT_SPOOL_PROBE_H_
#define TESTKIT_SPOOL_PROBE_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace testkit {

// <home>/tovinery/<perch>/spool.db
std::filesystem::path spool_path(const std::filesystem::path& home, std::string_view perch);

// The body of the newest version-change row, byte for byte; nothing when the spool is absent or
// unreadable, has no such row, or the newest one's body is not UTF-8 text. Never creates a file.
std::optional<std::string> latest_version_change_body(const std::filesystem::path& home,
                                                      std::string_view perch);

// How many version-change rows the spool holds; 0 on any problem. Never creates a file.
std::int64_t version_change_count(const std::filesystem::path& home, std::string_view perch);

// The same two probes for a spool file given by its path.
std::optional<std::string> latest_version_change_body_in(const std::filesystem::path& spool);
std::int64_t version_change_count_in(const std::filesystem::path& spool);

}  // namespace testkit

#endif  // TESTKIT_SPOOL_PROBE_H_
