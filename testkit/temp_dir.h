// Uniquely named temporary directories that never outlive the test program: removed with their
// content when their owner goes, and by the stop thread (stop_signals.h) when the program is
// stopped.
#ifndef TESTKIT_TEMP_DIR_H_
#define TESTKIT_TEMP_DIR_H_

#include <filesystem>
#include <string_view>

#include "harness/check.h"
#include "testkit/error.h"

namespace testkit {

// The system's temporary directory: $TMPDIR when it is set and not empty, else /tmp (on Windows
// the user's temp folder). (A TMPDIR
// set to nothing is how a shell clears it, so it means "no preference", not "here".)
std::filesystem::path temp_root();

class TempDir {
 public:
  // A fresh directory `<temp_root()>/<prefix>XXXXXX`, private to its owner (mode 0700). The
  // error names the path it tried.
  static Result<TempDir> create(std::string_view prefix);

  // Removes the directory and everything in it; what cannot be removed is left silently.
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&&) = delete;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Leaves the directory in place from now on, also when the program is stopped, and gives its
  // path: for a caller that wants a failing state kept for a person to look at.
  std::filesystem::path keep();

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;  // empty once moved from or kept
};

// TempDir::create for a case: a directory that cannot be made fails the case at `where` (the
// case's own statement) with the path and the system's reason.
TempDir temp_dir_for_case(std::string_view prefix,
                          harness::SourceLocation where = harness::SourceLocation::current());

}  // namespace testkit

#endif  // TESTKIT_TEMP_DIR_H_
