#include "tovin/perch.h"

#include <system_error>

#include "tovin/file_read.h"
#include "tovin/json_nesting.h"
#include "tovin/json_object.h"
#include "utf8/utf8.h"

namespace tovin::perch {
namespace {

std::optional<Perch> perch_at(const std::filesystem::path& dir, const DiagnosticSink& diag) {
  std::optional<Record> record = read_record(dir, diag);
  if (!record) {
    return std::nullopt;
  }
  return Perch{dir.filename().string(), dir, std::move(*record)};
}

}  // namespace

std::filesystem::path perches_dir(const std::filesystem::path& home) {
  return home / kPerchesDirName;
}

std::optional<Record> parse_record(std::string_view content) {
  // Records of other sessions are outside input too: refuse deep nesting before parsing.
  if (!utf8::is_valid(content) || json_nests_deeper_than(content)) {
    return std::nullopt;
  }
  json_object::Reading json = json_object::read_members(content, {"session_id", "mode"});
  if (json.shape != json_object::Shape::kObject) {
    return std::nullopt;
  }
  std::optional<json_object::Value>& session = json.members[0];
  if (!session || session->kind != json_object::Value::Kind::kString) {
    return std::nullopt;
  }
  Record record;
  record.session_id = std::move(session->text);
  if (std::optional<json_object::Value>& mode = json.members[1];
      mode && mode->kind == json_object::Value::Kind::kString) {
    record.mode = std::move(mode->text);
  }
  return record;
}

std::optional<Record> read_record(const std::filesystem::path& perch_dir,
                                  const DiagnosticSink& diag) {
  const std::filesystem::path path = perch_dir / kRecordFileName;
  StatusOr<std::string> file = read_file_bounded(path, kMaxRecordBytes);
  if (!file) {
    if (file.status().code() == StatusCode::kNotRegularFile && diag) {
      diag(file.status().message());
    }
    return std::nullopt;
  }
  return parse_record(*file);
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
    std::optional<Perch> candidate = perch_at(entry.path(), diag);
    if (!candidate || candidate->record.session_id != session_id) {
      continue;  // no record, a corrupt one, or another session's perch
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
