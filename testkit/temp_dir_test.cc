#include "testkit/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "harness/harness.h"
#include "testkit/files.h"
#include "testkit/testkit_test_tables.h"

namespace testkit_test {
namespace {

namespace fs = std::filesystem;

// Sets or clears TMPDIR for one scope and puts back what was there.
class TmpdirSetting {
 public:
  explicit TmpdirSetting(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("TMPDIR")) {  // NOLINT(concurrency-mt-unsafe): lock held
      saved_ = old;
    }
    if (value.has_value()) {
      ::setenv("TMPDIR", value->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ~TmpdirSetting() {
    if (saved_.has_value()) {
      ::setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  TmpdirSetting(const TmpdirSetting&) = delete;
  TmpdirSetting& operator=(const TmpdirSetting&) = delete;
  TmpdirSetting(TmpdirSetting&&) = delete;
  TmpdirSetting& operator=(TmpdirSetting&&) = delete;

 private:
  std::optional<std::string> saved_;
};

void temp_root_follows_tmpdir_unless_empty() {
  auto lock = ENV_LOCK.acquire();
  const struct {
    std::optional<std::string> tmpdir;
    fs::path root;
  } rows[] = {
      {std::nullopt, "/tmp"},
      {"", "/tmp"},
      {"/var/tmp", "/var/tmp"},
  };
  for (const auto& row : rows) {
    const TmpdirSetting setting(row.tmpdir);
    HARNESS_CHECK_EQ(testkit::temp_root().string(), row.root.string(), "TMPDIR {:?}",
                     row.tmpdir.value_or("(unset)"));
    testkit::Result<testkit::TempDir> dir = testkit::TempDir::create("testkit_test-");
    HARNESS_CHECK_MSG(dir.ok(), "TMPDIR {:?}: {}", row.tmpdir.value_or("(unset)"),
                      harness::debug_form(dir.ok() ? testkit::Error{} : dir.error()));
    HARNESS_CHECK_EQ(dir.value().path().parent_path().string(), row.root.string(), "parent");
  }
}

void removed_with_content_unless_kept() {
  auto lock = ENV_LOCK.acquire();
  fs::path removed;
  {
    testkit::Result<testkit::TempDir> dir = testkit::TempDir::create("testkit_test-");
    HARNESS_CHECK(dir.ok());
    removed = dir.value().path();
    HARNESS_CHECK(removed.filename().string().starts_with("testkit_test-"));
    fs::create_directories(removed / "a" / "b");
    testkit::write_file(removed / "a" / "b" / "file", "x");
  }
  HARNESS_CHECK_MSG(!testkit::exists_followed(removed), "left behind: {}", removed.string());

  fs::path kept;
  {
    testkit::Result<testkit::TempDir> dir = testkit::TempDir::create("testkit_test-");
    HARNESS_CHECK(dir.ok());
    kept = dir.value().keep();
  }
  const bool still_there = testkit::exists_followed(kept);
  std::error_code ignored;
  fs::remove_all(kept, ignored);
  HARNESS_CHECK_MSG(still_there, "a kept directory was removed: {}", kept.string());
}

void missing_root_is_an_error_naming_the_path() {
  auto lock = ENV_LOCK.acquire();
  const TmpdirSetting setting(std::string("/nonexistent/testkit-root"));
  const testkit::Result<testkit::TempDir> dir = testkit::TempDir::create("testkit_test-");
  HARNESS_CHECK(!dir.ok());
  HARNESS_CHECK_EQ(dir.error().os_code, ENOENT, "errno");
  HARNESS_CHECK_MSG(
      dir.error().context.find("/nonexistent/testkit-root/testkit_test-") != std::string::npos,
      "context: {}", dir.error().context);
}

constexpr harness::TestCase kTests[] = {
    harness::make_case("temp_dir::temp_root_follows_tmpdir_unless_empty",
                       &temp_root_follows_tmpdir_unless_empty),
    harness::make_case("temp_dir::removed_with_content_unless_kept",
                       &removed_with_content_unless_kept),
    harness::make_case("temp_dir::missing_root_is_an_error_naming_the_path",
                       &missing_root_is_an_error_naming_the_path),
};

}  // namespace

std::span<const harness::TestCase> temp_dir_tests() {
  return kTests;
}

}  // namespace testkit_test
