#include "tovin/env.h"

#include <string>
#include <string_view>
#include <utility>

#include "harness/harness.h"
#include "testkit/files.h"
#include "tovin/test_registry.h"
#include "tovin/test_support.h"

namespace tovin::env {
namespace {

// The value of a room call; a failure ends the case with the system's reason.
template <typename T>
T must(base::Result<T, Status> result,
       harness::SourceLocation where = harness::SourceLocation::current()) {
  if (!result.ok())
    harness::fail(result.error().message(), where);
  return std::move(result).value();
}

void must(const Status& status,
          harness::SourceLocation where = harness::SourceLocation::current()) {
  if (!status.is_ok())
    harness::fail(status.message(), where);
}

HARNESS_CASE_SCOPE(env::tests);

// A C runtime in text mode turns "\r\n" into "\n" on reading, stops at "\x1a" and adds "\r" before
// each "\n" it writes; the room must move bytes as they are, on every platform.
HARNESS_CASE(files_are_read_and_written_as_bytes) {
  const std::string bytes(
      "a\r\nb\x1a"
      "c\n\r\0d\n",
      10);
  testing::TempDir home;
  const Directory dir = must(Directory::open(home.path(), Links::kFollow));

  must(write_new_file(dir, "old", "stale\n", ""));
  must(write_new_file(dir, "new", bytes, ""));
  HARNESS_CHECK_EQ(testkit::read_file(home.path() / "new"), bytes, "as written");
  must(replace(dir, "new", "old"));
  HARNESS_CHECK_EQ(testkit::read_file(home.path() / "old"), bytes, "as replaced");

  OpenedFile opened = must(open_for_reading(dir, "old"));
  HARNESS_CHECK_EQ(opened.size, bytes.size(), "size when opened");
  std::string read;
  char piece[3];  // small pieces, so a read that ends early on a byte shows
  for (;;) {
    const std::size_t got = must(read_some(opened.file.get(), piece, sizeof piece));
    if (got == 0)
      break;
    read.append(piece, got);
  }
  HARNESS_CHECK_EQ(read, bytes, "as read");
}

}  // namespace
}  // namespace tovin::env

namespace tovin::testing {

std::span<const harness::TestCase> env_cases() {
  static constexpr harness::TestCase kCases[] = {
      env::files_are_read_and_written_as_bytes_case,
  };
  return kCases;
}

}  // namespace tovin::testing
