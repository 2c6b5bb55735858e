/*
 * Lays perch directories for the cases. The two make functions choose a constant record and pass
 * it on to lay_perch, which builds the path, creates the directory and writes both files. The
 * caller's `where` travels along to each of these file-system steps, so an error is reported at
 * the statement in the case.
 */
#include "tests/support/perch_fixture.h"

#include <cstdint>

#include "testkit/files.h"
#include "testkit/json_text.h"
#include "testkit/system.h"
#include "tests/support/fixture_error.h"

namespace support {

std::filesystem::path perch_dir(const std::filesystem::path& home, std::string_view name) {
  // The name is UTF-8; on Windows a narrow string would be taken in the ANSI code page instead.
  return home / "tovinery" / testkit::sys::path_from_utf8(name);
}

std::string perch_record_json(std::string_view name, const PerchRecord& record) {
  const auto pid = static_cast<std::uint32_t>(testkit::sys::current_process_id());
  return testkit::JsonObjectWriter()
      .add("tovin_id", name)
      .add("started", "2026-05-17 00:00:00 PDT")
      .add("pid", pid)
      .add("parent_pid", pid)
      .add("mode", record.mode)
      .add("session_id", record.session_id)
      .add("state", record.state)
      .add("project_history", testkit::JsonObjectWriter::EmptyArray{})
      .text();
}

void lay_perch(const std::filesystem::path& home, std::string_view name, const PerchRecord& record,
               harness::SourceLocation where) {
  const std::filesystem::path dir = perch_dir(home, name);
  // create_directories accepts a directory that is already there, so laying a perch twice gets
  // past this step. failing_at turns its exception into a failure of the case.
  failing_at(where, [&] { std::filesystem::create_directories(dir); });
  testkit::write_file_for_case(dir / "ready", "", where);
  testkit::write_file_for_case(dir / "info.json", perch_record_json(name, record), where);
}

void make_perch(const std::filesystem::path& home, std::string_view name,
                harness::SourceLocation where) {
  lay_perch(home, name, kListenerPerch, where);
}

void make_live_perch(const std::filesystem::path& home, std::string_view name,
                     harness::SourceLocation where) {
  lay_perch(home, name, kLivePerch, where);
  // For `test-live` this lays `test-live-psyche`, with the same process id in its record.
  lay_perch(home, std::string(name) + "-psyche", kPsychePerch, where);
}

}  // namespace support
