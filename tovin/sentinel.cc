#include "tovin/sentinel.h"

#include <nlohmann/json.hpp>

#include "tovin/atomic_file.h"
#include "tovin/file_read.h"
#include "tovin/json_object.h"
#include "utf8/utf8.h"

namespace tovin::sentinel {
namespace {

// A sentinel is a few dozen bytes; a larger file is not one.
constexpr std::size_t kMaxSentinelBytes = std::size_t{64} * 1024;

}  // namespace

std::filesystem::path path_in(const std::filesystem::path& home) {
  return home / kFileName;
}

std::optional<semver::Version> parse(std::string_view content) {
  if (!utf8::is_valid(content)) {
    return std::nullopt;
  }
  const json_object::Reading json = json_object::read_members(content, {"version"});
  if (json.shape != json_object::Shape::kObject) {
    return std::nullopt;
  }
  const std::optional<json_object::Value>& member = json.members[0];
  if (!member || member->kind != json_object::Value::Kind::kString) {
    return std::nullopt;
  }
  return semver::parse(member->text);
}

Reading read(const std::filesystem::path& home) {
  StatusOr<std::string> file = read_file_bounded(path_in(home), kMaxSentinelBytes);
  if (!file) {
    if (file.status().code() == StatusCode::kMissing) {
      return Reading{State::kAbsent, std::nullopt, {}};
    }
    if (file.status().code() == StatusCode::kFailed) {
      return Reading{State::kUnreadable, std::nullopt,
                     file.status().message() + "; left as it is until it can be read"};
    }
    std::string problem;
    if (file.status().code() == StatusCode::kNotRegularFile) {
      problem = file.status().message();
    }
    return Reading{State::kMalformed, std::nullopt, std::move(problem)};
  }
  std::optional<semver::Version> version = parse(*file);
  if (!version) {
    return Reading{State::kMalformed, std::nullopt, {}};
  }
  return Reading{State::kValid, std::move(version), {}};
}

std::string render(const semver::Version& version) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["version"] = version.text;
  return json.dump();
}

Status write(const std::filesystem::path& home, const semver::Version& version,
             std::optional<std::chrono::system_clock::time_point> stale_before) {
  return replace_file_atomically(path_in(home), render(version), stale_before);
}

}  // namespace tovin::sentinel
