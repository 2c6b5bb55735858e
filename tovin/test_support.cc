/*
 * Lays the files a case starts from: make_perch writes one perch directory, and Home adds a
 * changelog and, if asked, a stored version. Home::sentinel returns that version file as raw text
 * for comparison.
 */
#include "tovin/test_support.h"

#include <fmt/format.h>
#include <unistd.h>

#include "testkit/changelog_texts.h"
#include "testkit/files.h"

namespace tovin::testing {

std::filesystem::path make_perch(const std::filesystem::path& home, std::string_view name,
                                 std::string_view session_id, std::string_view mode) {
  std::filesystem::path dir = home / "tovinery" / name;
  std::filesystem::create_directories(dir);
  testkit::write_file_for_case(dir / "ready", "");
  // Doubled braces print as single ones. Values go in unescaped, so a quote in a name would break
  // the JSON; `mode` also fills `state`.
  testkit::write_file_for_case(
      dir / "info.json",
      fmt::format(R"({{"tovin_id":"{}","started":"2026-05-17 00:00:00 PDT","pid":{},)"
                  R"("parent_pid":{},"mode":"{}","session_id":"{}","state":"{}",)"
                  R"("project_history":[]}})",
                  name, ::getpid(), ::getpid(), mode, session_id, mode));
  return dir;
}

Home::Home(std::optional<std::string_view> stored_version) {
  perch_dir = make_perch(dir.path(), "test-tovin", "test-session");
  testkit::write_file_for_case(dir.path() / "CHANGELOG.md", testkit::kSixEntryChangelog);
  if (stored_version) {
    testkit::write_file_for_case(dir.path() / "last-seen-version.json",
                                 fmt::format(R"({{"version":"{}"}})", *stored_version));
  }
}

std::optional<std::string> Home::sentinel() const {
  testkit::Result<std::string> text = testkit::read_file(dir.path() / "last-seen-version.json");
  // A file that cannot be read gives nullopt just as a missing one does.
  if (!text.ok()) {
    return std::nullopt;
  }
  return std::move(text.value());
}

}  // namespace tovin::testing
