#include "tovin/perch.h"

#include <fmt/core.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "tovin/fault_point.h"

namespace tovin::perch {
namespace {

std::array<json_object::Wanted, 2> members(std::size_t max_session_id_bytes) {
  // record_from reads the members by position, so this order and its indexes 0 and 1 must change
  // together.
  return {json_object::Wanted{"session_id", max_session_id_bytes},
          json_object::Wanted{"mode", kMaxModeBytes}};
}

std::optional<Record> record_from(const json_object::Reading& json) {
  if (json.shape != json_object::Shape::kObject) {
    return std::nullopt;
  }
  const std::optional<json_object::Value>& session = json.members[0];
  // Only the session id is required; a missing mode, or one that is not a string, leaves the mode
  // empty.
  if (!session || session->kind != json_object::Value::Kind::kString) {
    return std::nullopt;
  }
  // An id over the limit still gives a record, marked as cut, and the caller decides what that
  // means.
  Record record{session->text, session->too_long, {}};
  if (const std::optional<json_object::Value>& mode = json.members[1];
      mode && mode->kind == json_object::Value::Kind::kString) {
    record.mode = mode->text;  // empty when too long
  }
  return record;
}

// Why the record file could not be opened, as a reader of a path would say it; none when it is
// simply missing.
std::optional<std::string> open_problem(const std::filesystem::path& path, const Status& why) {
  switch (why.code()) {
    case StatusCode::kMissing:
      return std::nullopt;
    case StatusCode::kNotRegularFile:
      return fmt::format("{} is not a regular file; not read", env::utf8_of(path));
    default:
      return fmt::format("cannot read {}", env::utf8_of(path));
  }
}

// The record a read document holds, or a line on `diag` naming the file that holds none.
std::optional<Record> record_or_say(const json_object::Reading& json,
                                    const std::filesystem::path& path, const DiagnosticSink& diag) {
  std::optional<Record> record = record_from(json);
  if (!record && diag) {
    diag(
        fmt::format("{} is no perch record (not a UTF-8 JSON object with a string session_id); "
                    "perch skipped",
                    env::utf8_of(path)));
  }
  return record;
}

// The record in the held perch directory `dir`, judged and reported as `read_record` does.
std::optional<Record> read_held_record(const env::Directory& dir, const DiagnosticSink& diag,
                                       std::size_t max_session_id_bytes) {
  const std::filesystem::path path = dir.path() / kRecordFileName;
  fault_point("file-open", path);
  StatusOr<env::OpenedFile> file = env::open_for_reading(dir, kRecordFileName);
  if (!file) {
    if (std::optional<std::string> problem = open_problem(path, file.error()); problem && diag) {
      diag(*problem + "; perch skipped");
    }
    return std::nullopt;
  }
  StatusOr<json_object::Reading> json =
      json_object::read_open_file_members(file->file.get(), path, members(max_session_id_bytes));
  if (!json) {
    if (diag) {
      diag(json.error().message() + "; perch skipped");
    }
    return std::nullopt;
  }
  return record_or_say(*json, path, diag);
}

// The perch `name` in the held `tovinery` directory: a directory of its own (never a link) with a
// record. A link is told to `on_link`.
std::optional<Perch> perch_in(const env::Directory& perches, const std::string& name,
                              const DiagnosticSink& diag, std::size_t max_session_id_bytes,
                              const std::function<void(const std::filesystem::path&)>& on_link) {
  StatusOr<env::Directory> dir = perches.child(name);
  if (!dir) {
    if (dir.error().code() == StatusCode::kLink && on_link) {
      on_link(perches.path() / env::path_from_utf8(name));
    }
    return std::nullopt;
  }
  std::optional<Record> record = read_held_record(*dir, diag, max_session_id_bytes);
  if (!record) {
    return std::nullopt;
  }
  std::filesystem::path path = dir->path();
  return Perch{name, std::move(path), std::move(*record),
               std::make_shared<const env::Directory>(std::move(*dir))};
}

}  // namespace

std::filesystem::path perches_dir(const std::filesystem::path& home) {
  return home / kPerchesDirName;
}

std::optional<Record> parse_record(std::string_view content, std::size_t max_session_id_bytes) {
  return record_from(json_object::read_members(content, members(max_session_id_bytes)));
}

std::optional<Record> read_record(const std::filesystem::path& perch_dir,
                                  const DiagnosticSink& diag, std::size_t max_session_id_bytes) {
  const std::filesystem::path path = perch_dir / kRecordFileName;
  StatusOr<json_object::Reading> json =
      json_object::read_file_members(path, members(max_session_id_bytes));
  if (!json) {
    if (json.error().code() != StatusCode::kMissing && diag) {
      diag(json.error().message() + "; perch skipped");
    }
    return std::nullopt;
  }
  return record_or_say(*json, path, diag);
}

std::optional<Perch> resolve_by_session(const std::filesystem::path& home,
                                        std::string_view session_id, const DiagnosticSink& diag) {
  if (session_id.empty()) {
    return std::nullopt;
  }
  StatusOr<env::Directory> perches = env::Directory::open(perches_dir(home), env::Links::kFollow);
  StatusOr<std::vector<std::string>> names =
      perches ? env::list(*perches) : StatusOr<std::vector<std::string>>(perches.error());
  if (!names) {
    return std::nullopt;
  }
  // A perch that is a link is not taken; it is worth a line only when it leads to this session's
  // record, since then the session goes without its notice.
  const auto on_link = [&](const std::filesystem::path& link) {
    std::optional<Record> behind = read_record(link, {}, session_id.size());
    if (behind && !behind->session_id_cut && behind->session_id == session_id && diag) {
      diag(fmt::format("{} is a symbolic link; not taken as this session's perch",
                       env::utf8_of(link)));
    }
  };
  std::optional<Perch> found;
  for (const std::string& name : *names) {
    // A session id longer than the one sought is not kept: it cannot be this session's.
    std::optional<Perch> candidate = perch_in(*perches, name, diag, session_id.size(), on_link);
    if (!candidate || candidate->record.session_id_cut ||
        candidate->record.session_id != session_id) {
      continue;  // no record, an unusable one, or another session's perch
    }
    // Directory order is arbitrary; the smallest name keeps the choice stable between runs.
    if (!found || candidate->name < found->name) {
      found = std::move(candidate);
    }
  }
  return found;
}

bool is_valid_name(std::string_view name) {
  // A name is one path component; anything else could walk out of `tovinery`. Windows also
  // separates with a backslash and names a file's other streams, or a drive, with ':'.
#ifdef _WIN32
  constexpr std::string_view kNotInAName("/\\:\0", 4);
#else
  constexpr std::string_view kNotInAName("/\0", 2);
#endif
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(kNotInAName) == std::string_view::npos;
}

std::optional<Perch> find_by_name(const std::filesystem::path& home, std::string_view name,
                                  const DiagnosticSink& diag) {
  if (!is_valid_name(name)) {
    return std::nullopt;
  }
  StatusOr<env::Directory> perches = env::Directory::open(perches_dir(home), env::Links::kFollow);
  if (!perches) {
    return std::nullopt;
  }
  return perch_in(*perches, std::string(name), diag, json_object::kNoLimit, {});
}

}  // namespace tovin::perch
