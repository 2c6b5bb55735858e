// A private, throw-away directory that a case uses as home directory and plugin root.
#ifndef TESTS_SUPPORT_SANDBOX_H_
#define TESTS_SUPPORT_SANDBOX_H_

#include <filesystem>

namespace support {

class Sandbox {
 public:
  // Creates a fresh, uniquely named directory in the system temporary directory (TMPDIR when
  // set). Throws std::system_error when it cannot.
  Sandbox();
  // Removes the directory with everything in it; what cannot be removed is left silently.
  ~Sandbox();

  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  Sandbox(Sandbox&&) = delete;
  Sandbox& operator=(Sandbox&&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Prefix of every sandbox directory name, so a leftover one is easy to spot.
inline constexpr const char* kSandboxPrefix = "version_changelog-";

}  // namespace support

#endif  // TESTS_SUPPORT_SANDBOX_H_
