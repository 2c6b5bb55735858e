#include "tovin/sentinel.h"

#include "tovin/atomic_file.h"
#include "tovin/file_read.h"
#include "tovin/json_object.h"
#include "tovin/json_writer.h"

namespace tovin::sentinel {

std::filesystem::path path_in(const std::filesystem::path& home) {
  return home / kFileName;
}

namespace {

// Only the version is kept, and no longer than a version can be.
constexpr json_object::Wanted kMembers[] = {{"version", semver::kMaxLength}};

// The state and version a sentinel's content gives: kValid or kMalformed.
Reading judge(const json_object::Reading& json) {
  if (json.shape != json_object::Shape::kObject) {
    return Reading{State::kMalformed, std::nullopt, {}};
  }
  const std::optional<json_object::Value>& member = json.members[0];
  if (!member || member->kind != json_object::Value::Kind::kString || member->too_long) {
    return Reading{State::kMalformed, std::nullopt, {}};
  }
  std::optional<semver::Version> version = semver::parse(member->text);
  if (!version) {
    return Reading{State::kMalformed, std::nullopt, {}};
  }
  return Reading{State::kValid, std::move(version), {}};
}

}  // namespace

std::optional<semver::Version> parse(std::string_view content) {
  return judge(json_object::read_members(content, kMembers)).version;
}

Reading read(const std::filesystem::path& home) {
  StatusOr<json_object::Reading> json = json_object::read_file_members(path_in(home), kMembers);
  if (json) {
    return judge(*json);
  }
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

std::string render(const semver::Version& version) {
  return JsonObjectWriter().string("version", version.text).text();
}

Status write(const std::filesystem::path& home, const semver::Version& version,
             std::optional<std::chrono::system_clock::time_point> stale_before,
             std::chrono::milliseconds retry_for) {
  return replace_file_atomically(path_in(home), render(version), stale_before, retry_for);
}

}  // namespace tovin::sentinel
