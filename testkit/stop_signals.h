// A test program that is stopped (SIGINT, SIGTERM, SIGHUP; on Windows a console's Ctrl-C,
// Ctrl-Break or close) ends its children and removes its temporary directories before it goes,
// instead of leaving them to run on and pile up.
#ifndef TESTKIT_STOP_SIGNALS_H_
#define TESTKIT_STOP_SIGNALS_H_

namespace testkit {

// Call first in main, before any other thread exists. Blocks SIGINT, SIGTERM and SIGHUP in the
// calling thread, so every thread started later has them blocked too, and starts the one thread
// that waits for them. When one arrives, that thread kills the process group of every running
// child started by Command, removes every live TempDir, and ends the program by the same signal
// (the status a shell shows as 128 + the signal's number; on Windows the status of a process
// ended by Ctrl-C). Nothing else is restored or flushed.
// Calling it again does nothing.
void end_cleanly_on_stop_signals();

}  // namespace testkit

#endif  // TESTKIT_STOP_SIGNALS_H_
