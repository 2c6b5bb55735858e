// What tovin's unit tests need of the system beyond what tovin's own room offers: a pipe whose
// ends are the room's file type (so the payload reader can be fed through one on any platform),
// and back-dating a file or directory (the standard library cannot reach a directory's time on
// Windows).
#ifndef TOVIN_TEST_OS_H_
#define TOVIN_TEST_OS_H_

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "harness/check.h"
#include "tovin/env.h"

namespace tovin::testing {

struct Pipe {
  env::File read_end;
  env::File write_end;
};

// A new pipe whose ends no child inherits; a failure fails the case.
Pipe make_pipe(harness::SourceLocation where = harness::SourceLocation::current());

// Writes what the pipe takes of `bytes`, waiting while it is full: the number of bytes written,
// less than all once the reader has closed its end.
std::size_t write_to_pipe(env::NativeFile write_end, std::string_view bytes);

// Sets the modification time of the file or directory at `path` to `age` ago; a failure fails the
// case.
void back_date(const std::filesystem::path& path, std::chrono::seconds age,
               harness::SourceLocation where = harness::SourceLocation::current());

}  // namespace tovin::testing

#endif  // TOVIN_TEST_OS_H_
