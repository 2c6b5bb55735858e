// testkit_test: the kit's own cases.
#include "harness/harness.h"
#include "testkit/stop_signals.h"
#include "testkit/testkit_test_tables.h"

int main(int argc, char** argv) {
  // This has to come before the child roles below: the stop child sends itself SIGTERM and relies
  // on the stop thread to remove its directories.
  testkit::end_cleanly_on_stop_signals();
  using namespace testkit_test;
  // Cases start this same executable again as their child, so the child roles are tried first;
  // otherwise the child would go on to the test tables.
  for (int (*child)() : {&run_stop_child_if_asked, &run_self_child_if_asked}) {
    // -1 means the role was not asked for; 0 already counts as an exit status.
    if (const int status = child(); status >= 0) {
      return status;
    }
  }
  return harness::run_static_tables(argc, argv,
                                    {
#ifndef _WIN32
                                        command_tests(),
                                        payload_writer_tests(),
                                        pseudo_terminal_tests(),
#endif
                                        command_self_tests(),
                                        json_text_tests(),
                                        pattern_tests(),
                                        spool_probe_tests(),
                                        temp_dir_tests(),
                                        text_tests(),
                                        windows_command_line_tests(),
                                    });
}
