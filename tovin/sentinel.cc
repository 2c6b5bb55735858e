/*
 * Turns the sentinel file into a state and a version, and writes a version back as the same small
 * JSON object. Both parse and read pass the reader's result to judge, so bytes in memory and bytes
 * on disk meet the same rules; read adds the states that come from failing to get the bytes at
 * all. The functions that touch the file take its place from path_in, and nothing is cached
 * between calls.
 */
#include "tovin/sentinel.h"

#include <fmt/core.h>

#include "tovin/atomic_file.h"
#include "tovin/env.h"
#include "tovin/file_read.h"
#include "tovin/json_object.h"
#include "tovin/json_writer.h"

namespace tovin::sentinel {

std::filesystem::path path_in(const std::filesystem::path& home) {
  return home / kFileName;
}

namespace {

// Only the version is kept, and no longer than tovin keeps any version.
constexpr json_object::Wanted kMembers[] = {{"version", semver::kLongestKept}};

// The state and version a sentinel's content gives: kValid or kMalformed, or kUnreadable for a
// version member too long to keep, which may hold a version like any other: it is left alone, so
// that no notice is lost to its length.
Reading judge(const json_object::Reading& json, std::string_view where) {
  // The shape is settled before members[0] is touched; kMembers asks for one name, so index 0 is
  // the version.
  if (json.shape != json_object::Shape::kObject) {
    return Reading{State::kMalformed, std::nullopt, {}};
  }
  const std::optional<json_object::Value>& member = json.members[0];
  if (!member || member->kind != json_object::Value::Kind::kString) {
    return Reading{State::kMalformed, std::nullopt, {}};
  }
  // Comes before the grammar check, so that an overlong version ends as kUnreadable and not as
  // kMalformed.
  if (member->too_long) {
    return Reading{State::kUnreadable, std::nullopt,
                   fmt::format("{}: its version is longer than the {} bytes tovin keeps of one; "
                               "left as it is",
                               where, semver::kLongestKept)};
  }
  std::optional<semver::Version> version = semver::parse(member->text);
  if (!version) {
    return Reading{State::kMalformed, std::nullopt, {}};
  }
  return Reading{State::kValid, std::move(version), {}};
}

}  // namespace

std::optional<semver::Version> parse(std::string_view content) {
  // Keeps only the version: malformed content and an overlong version both come back as none, and
  // the problem text is dropped.
  return judge(json_object::read_members(content, kMembers), "the sentinel").version;
}

Reading read(const std::filesystem::path& home) {
  const std::filesystem::path path = path_in(home);
  StatusOr<json_object::Reading> json = json_object::read_file_members(path, kMembers);
  if (json) {
    return judge(*json, env::utf8_of(path));
  }
  // The switch has no default, so a compiler that checks enum switches can point out a new status
  // code; the codes that break end as kUnreadable.
  switch (json.error().code()) {
    case StatusCode::kMissing:
      return Reading{State::kAbsent, std::nullopt, {}};
    case StatusCode::kNotRegularFile:
      return Reading{State::kMalformed, std::nullopt, json.error().message()};
    case StatusCode::kOk:
    case StatusCode::kFailed:
    case StatusCode::kTooLarge:
    case StatusCode::kOutcomeUnknown:
    case StatusCode::kInUse:
    case StatusCode::kLink:
      break;
  }
  return Reading{State::kUnreadable, std::nullopt,
                 json.error().message() + "; left as it is until it can be read"};
}

// A version from semver::parse holds only letters, digits, '.', '-' and '+', none of which JSON
// needs escaped.
std::string render(const semver::Version& version) {
  return JsonObjectWriter().string("version", version.text).text();
}

Status write(const std::filesystem::path& home, const semver::Version& version,
             std::optional<std::chrono::system_clock::time_point> stale_before,
             std::chrono::milliseconds retry_for) {
  return replace_file_atomically(path_in(home), render(version), stale_before, retry_for);
}

void clear_stale_temporaries(const std::filesystem::path& home,
                             std::chrono::system_clock::time_point stale_before,
                             const DiagnosticSink& report) {
  remove_stale_temporaries(path_in(home), stale_before, report);
}

}  // namespace tovin::sentinel
