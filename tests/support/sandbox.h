// A private, throw-away directory that a case uses as home directory and plugin root.
#ifndef TESTS_SUPPORT_SANDBOX_H_
#define TESTS_SUPPORT_SANDBOX_H_

#include <filesystem>

#include "harness/check.h"
#include "testkit/temp_dir.h"

namespace support {

// Prefix of every sandbox directory name, so a leftover one is easy to spot.
inline constexpr const char* kSandboxPrefix = "version_changelog-";

class Sandbox {
 public:
  // Creates a fresh, uniquely named directory in the system temporary directory ($TMPDIR when set
  // and not empty, else /tmp). When it cannot, the case fails at `where`.
  explicit Sandbox(harness::SourceLocation where = harness::SourceLocation::current());

  // Removed with everything in it when the sandbox goes, or when the program is stopped; what
  // cannot be removed is left silently.
  const std::filesystem::path& path() const { return dir_.path(); }

  // Leaves the directory in place for good (also when the program is stopped) and gives its path;
  // path() is empty from then on.
  std::filesystem::path keep() { return dir_.keep(); }

 private:
  testkit::TempDir dir_;
};

}  // namespace support

#endif  // TESTS_SUPPORT_SANDBOX_H_
