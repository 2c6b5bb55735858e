// The replays of one case's child runs, kept in a directory beside the sandbox (never inside it,
// so nothing `tovin` or the probes see changes): for run N, the sandbox as it stood just before
// the run (`N.state/`), the run's standard input (`N.stdin`) and `replay-N.sh`.
#ifndef TESTS_SUPPORT_REPLAY_JOURNAL_H_
#define TESTS_SUPPORT_REPLAY_JOURNAL_H_

#include <filesystem>

#include "harness/check.h"
#include "testkit/temp_dir.h"
#include "tests/support/replay_script.h"

namespace support {

class ReplayJournal {
 public:
  // Makes `<sandbox>.replay-XXXXXX`; when it cannot, the case fails at `where`. Removed with its
  // content when the journal goes, unless kept.
  explicit ReplayJournal(std::filesystem::path sandbox,
                         harness::SourceLocation where = harness::SourceLocation::current());

  // Saves what the next run starts from and writes its script. Throws std::system_error on a
  // file-system error.
  void record(const RecordedRun& run);

  const std::filesystem::path& path() const { return dir_.path(); }
  // Leaves the directory in place for good and gives its path.
  std::filesystem::path keep() { return dir_.keep(); }

 private:
  std::filesystem::path sandbox_;
  testkit::TempDir dir_;
  int runs_ = 0;
};

// Copies the directories, regular files and symbolic links (not followed) under `from` into
// `to`, which must exist; anything else (a FIFO, a socket, a device) is left out, so a copy never
// blocks. Throws std::system_error on a file-system error.
void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace support

#endif  // TESTS_SUPPORT_REPLAY_JOURNAL_H_
