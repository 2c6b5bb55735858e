#include "tovin/perch.h"

#include <fmt/core.h>

#include <array>
#include <system_error>

namespace tovin::perch {
namespace {

std::array<json_object::Wanted, 2> members(std::size_t max_session_id_bytes) {
  return {json_object::Wanted{"session_id", max_session_id_bytes},
          json_object::Wanted{"mode", kMaxModeBytes}};
}

std::optional<Record> record_from(const json_object::Reading& json) {
  if (json.shape != json_object::Shape::kObject) {
    return std::nullopt;
  }
  const std::optional<json_object::Value>& session = json.members[0];
  if (!session || session->kind != json_object::Value::Kind::kString) {
    return std::nullopt;
  }
  Record record{session->text, session->too_long, {}};
  if (const std::optional<json_object::Value>& mode = json.members[1];
      mode && mode->kind == json_object::Value::Kind::kString) {
    record.mode = mode->text;  // empty when too long
  }
  return record;
}

std::optional<Perch> perch_at(const std::filesystem::path& dir, const DiagnosticSink& diag,
                              std::size_t max_session_id_bytes = json_object::kNoLimit) {
  std::optional<Record> record = read_record(dir, diag, max_session_id_bytes);
  if (!record) {
    return std::nullopt;
  }
  return Perch{dir.filename().string(), dir, std::move(*record)};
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
  std::optional<Record> record = record_from(*json);
  if (!record && diag) {
    diag(
        fmt::format("{} is no perch record (not a UTF-8 JSON object with a string session_id); "
                    "perch skipped",
                    path.string()));
  }
  return record;
}

std::optional<Perch> resolve_by_session(const std::filesystem::path& home,
                                        std::string_view session_id, const DiagnosticSink& diag) {
  if (session_id.empty()) {
    return std::nullopt;
  }
  std::error_code ec;
  std::filesystem::directory_iterator it(perches_dir(home), ec);
  if (ec) {
    return std::nullopt;
  }
  std::optional<Perch> found;
  // Explicit increments with an error code: a directory that vanishes mid-walk ends the walk
  // instead of throwing.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::directory_entry& entry = *it;
    std::error_code type_ec;
    if (!entry.is_directory(type_ec)) {
      continue;
    }
    // A session id longer than the one sought is not kept: it cannot be this session's.
    std::optional<Perch> candidate = perch_at(entry.path(), diag, session_id.size());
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
  // A name is one path component; anything else could walk out of `tovinery`.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::optional<Perch> find_by_name(const std::filesystem::path& home, std::string_view name,
                                  const DiagnosticSink& diag) {
  if (!is_valid_name(name)) {
    return std::nullopt;
  }
  const std::filesystem::path dir = perches_dir(home) / name;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    return std::nullopt;
  }
  return perch_at(dir, diag);
}

}  // namespace tovin::perch
