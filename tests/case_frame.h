// What every case holds for its whole run.
#ifndef TESTS_CASE_FRAME_H_
#define TESTS_CASE_FRAME_H_

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "tests/support/env_guard.h"
#include "tests/support/sandbox.h"

namespace cases {

// Acquired in this order and released in reverse, also while a failed check unwinds the case:
// ENV_LOCK, a fresh sandbox (home directory and plugin root at once), and the environment pointed
// at it with the given override version (none removes the variable).
class CaseFrame {
 public:
  explicit CaseFrame(const std::optional<std::string>& override_version);

  CaseFrame(const CaseFrame&) = delete;
  CaseFrame& operator=(const CaseFrame&) = delete;

  const std::filesystem::path& home() const { return sandbox_.path(); }

 private:
  std::unique_lock<std::mutex> lock_;
  support::Sandbox sandbox_;
  support::EnvGuard env_;
};

}  // namespace cases

#endif  // TESTS_CASE_FRAME_H_
