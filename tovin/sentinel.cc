#include "tovin/sentinel.h"

#include <fmt/core.h>

#include "tovin/atomic_file.h"
#include "tovin/file_read.h"
#include "tovin/json_object.h"
#include "tovin/json_writer.h"
#include "utf8/utf8.h"

namespace tovin::sentinel {

std::filesystem::path path_in(const std::filesystem::path& home) {
  return home / kFileName;
}

namespace {

// The state and version a sentinel's content gives: kValid, kMalformed, or kUnreadable for a
// large document that only the full parser could read.
Reading judge(std::string_view content) {
  if (!utf8::is_valid(content)) {
    return Reading{State::kMalformed, std::nullopt, {}};
  }
  const json_object::Reading json = json_object::read_members(content, {"version"});
  if (json.shape == json_object::Shape::kTooLargeToParse) {
    return Reading{State::kUnreadable, std::nullopt, {}};
  }
  if (json.shape != json_object::Shape::kObject) {
    return Reading{State::kMalformed, std::nullopt, {}};
  }
  const std::optional<json_object::Value>& member = json.members[0];
  if (!member || member->kind != json_object::Value::Kind::kString) {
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
  return judge(content).version;
}

Reading read(const std::filesystem::path& home) {
  StatusOr<std::string> file = read_file_bounded(path_in(home), kMaxBytes);
  if (!file) {
    if (file.status().code() == StatusCode::kMissing) {
      return Reading{State::kAbsent, std::nullopt, {}};
    }
    if (file.status().code() == StatusCode::kFailed) {
      return Reading{State::kUnreadable, std::nullopt,
                     file.status().message() + "; left as it is until it can be read"};
    }
    if (file.status().code() == StatusCode::kTooLarge) {
      // Unread, it may still hold a valid older version: replacing it would lose that notice.
      return Reading{State::kUnreadable, std::nullopt,
                     fmt::format("{} (over {} bytes); left as it is until it is replaced",
                                 file.status().message(), kMaxBytes)};
    }
    std::string problem;
    if (file.status().code() == StatusCode::kNotRegularFile) {
      problem = file.status().message();
    }
    return Reading{State::kMalformed, std::nullopt, std::move(problem)};
  }
  Reading reading = judge(*file);
  if (reading.state == State::kUnreadable) {
    reading.problem = fmt::format(
        "{} is a large document written in a way too costly to read; left as it is until it is "
        "replaced",
        path_in(home).string());
  }
  return reading;
}

std::string render(const semver::Version& version) {
  return JsonObjectWriter().string("version", version.text).text();
}

Status write(const std::filesystem::path& home, const semver::Version& version,
             std::optional<std::chrono::system_clock::time_point> stale_before) {
  return replace_file_atomically(path_in(home), render(version), stale_before);
}

}  // namespace tovin::sentinel
