// Perch directories under <home>/tovinery with their ready marker and registration record.
#ifndef TESTS_SUPPORT_PERCH_FIXTURE_H_
#define TESTS_SUPPORT_PERCH_FIXTURE_H_

#include <filesystem>
#include <string>
#include <string_view>

#include "harness/check.h"

namespace support {

struct PerchRecord {
  std::string_view mode;
  std::string_view session_id;
  std::string_view state;
};

inline constexpr PerchRecord kListenerPerch{"listen", "test-session", "listener"};
inline constexpr PerchRecord kLivePerch{"live", "test-session-live", "live"};
inline constexpr PerchRecord kPsychePerch{"psyche", "test-session-psyche", "psyche"};

// <home>/tovinery/<name>
std::filesystem::path perch_dir(const std::filesystem::path& home, std::string_view name);

// The compact info.json text for a perch, pid and parent_pid both the test process's id.
std::string perch_record_json(std::string_view name, const PerchRecord& record);

// Lays one perch: its directory (with parents), an empty `ready`, and `info.json`. Laying the same
// name again replaces both files. A file-system error fails the case at `where`.
void lay_perch(const std::filesystem::path& home, std::string_view name, const PerchRecord& record,
               harness::SourceLocation where = harness::SourceLocation::current());

// A listener perch whose record carries the session id "test-session".
void make_perch(const std::filesystem::path& home, std::string_view name,
                harness::SourceLocation where = harness::SourceLocation::current());

// A live perch `name` (session "test-session-live") and its companion `name` + "-psyche".
void make_live_perch(const std::filesystem::path& home, std::string_view name,
                     harness::SourceLocation where = harness::SourceLocation::current());

}  // namespace support

#endif  // TESTS_SUPPORT_PERCH_FIXTURE_H_
