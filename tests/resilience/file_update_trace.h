// The file updates one run makes under a directory, in order, read from a strace of the calls that
// change files (strace -y -xx: every path and every byte written printed in full, in hex).
#ifndef TESTS_RESILIENCE_FILE_UPDATE_TRACE_H_
#define TESTS_RESILIENCE_FILE_UPDATE_TRACE_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/resilience/crash_state.h"
#include "tests/support/tovin_command.h"

namespace resilience {

// Runs `command` once under strace (its own process, not the ones it starts) and gives the updates
// it made under `root`, whose tree `tree` holds at the start and, afterwards, as the run left it.
// The trace is written to `trace_file`. A run that cannot be traced fails the case.
std::vector<FileUpdate> trace_file_updates(const support::Command& command,
                                           const std::filesystem::path& root, FileTree& tree,
                                           const std::filesystem::path& trace_file);

// The updates under any of `roots` (one directory, as named and as resolved) that a trace made
// with strace -y -xx shows, applied to `tree` as they are read. Writes are placed by the offset a
// descriptor had (kept from its opening, reads, seeks and writes) or the one the call names.
std::vector<FileUpdate> file_updates_from_trace(std::string_view trace,
                                                const std::vector<std::string>& roots,
                                                FileTree& tree);

}  // namespace resilience

#endif  // TESTS_RESILIENCE_FILE_UPDATE_TRACE_H_
