/*
 * Saves, for each child run, a numbered copy of the sandbox, its input and a script to rerun it.
 * record() has to be called before the child starts, because it copies the sandbox as it stands at
 * that moment. The run number ties the files together: the script finds its state and input by
 * that number.
 */
#include "tests/support/replay_journal.h"

#include <string>
#include <system_error>
#include <utility>

#include "testkit/files.h"

namespace support {
namespace {

std::string journal_prefix(const std::filesystem::path& sandbox) {
  return sandbox.filename().string() + ".replay-";
}

}  // namespace

// sandbox_ is declared before dir_ and so is initialized first; the prefix must be read from it,
// because the parameter has been moved from.
ReplayJournal::ReplayJournal(std::filesystem::path sandbox, harness::SourceLocation where)
    : sandbox_(std::move(sandbox)),
      dir_(testkit::temp_dir_for_case(journal_prefix(sandbox_), where)) {}

void ReplayJournal::record(const RecordedRun& run) {
  // Counting first makes the numbers start at 1; a record that throws still uses up its number.
  ++runs_;
  const std::filesystem::path state = dir_.path() / (std::to_string(runs_) + ".state");
  std::filesystem::create_directory(state);
  copy_tree(sandbox_, state);
  // replay_script makes the same test and reads /dev/null when there is no payload, so no file is
  // needed then.
  if (run.stdin_bytes.has_value()) {
    testkit::value_of(
        testkit::write_file(dir_.path() / (std::to_string(runs_) + ".stdin"), *run.stdin_bytes));
  }
  const std::filesystem::path script = dir_.path() / ("replay-" + std::to_string(runs_) + ".sh");
  testkit::value_of(testkit::write_file(script, replay_script(run, sandbox_, runs_)));
  std::filesystem::permissions(script, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
}

void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(from)) {
    const std::filesystem::path target = to / entry.path().filename();
    // The status of the link itself, not its target: a link to a parent directory would otherwise
    // send the recursion round without end.
    const std::filesystem::file_status status = entry.symlink_status();
    if (std::filesystem::is_symlink(status)) {
      std::filesystem::copy_symlink(entry.path(), target);
    } else if (std::filesystem::is_directory(status)) {
      std::filesystem::create_directory(target);
      copy_tree(entry.path(), target);
    } else if (std::filesystem::is_regular_file(status)) {
      std::filesystem::copy_file(entry.path(), target);
    }
  }
}

}  // namespace support
