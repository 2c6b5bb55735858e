// tovin_process_test: the built `tovin` run as a child, as its host runs it: what each command
// leaves in the home and the spool, what it prints, how it ends, under kills, held locks, a full
// disk, odd files and other users' permissions.
#include "harness/harness.h"
#include "testkit/stop_signals.h"
#include "tests/tovin_process/tovin_process_cases.h"

int main(int argc, char** argv) {
  testkit::end_cleanly_on_stop_signals();
  return harness::run_static_tables(
      argc, argv,
      {tovin_process::command_line_cases(),
#ifndef _WIN32  // FIFOs, sockets, links, signals, file modes and closed descriptors: POSIX's alone
       tovin_process::hook_idle_cases(), tovin_process::perch_link_cases(),
       tovin_process::long_home_cases(), tovin_process::closed_stream_cases(),
       tovin_process::file_mode_cases(),
#endif
       tovin_process::shared_machine_cases()});
}
