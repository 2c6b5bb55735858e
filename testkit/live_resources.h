// What a stopped test program must clean up: the process groups of the children it runs and the
// temporary directories it owns. Command and TempDir keep these lists; the stop thread
// (stop_signals.h) empties them.
#ifndef TESTKIT_LIVE_RESOURCES_H_
#define TESTKIT_LIVE_RESOURCES_H_

#include <filesystem>
#include <mutex>

#include "testkit/system.h"

namespace testkit::live {

// Held while a child is started and entered, and while one is taken out before it is reaped, so
// the stop thread never sees a child half started or a process group id that may be reused; and
// while a directory is made or removed, so it never misses one that is half made or half gone. The
// stop thread takes it and never gives it back: nothing new starts while the program ends.
std::unique_lock<std::mutex> lock();

// All four need the lock held. A directory is made and recorded, and removed and forgotten, in
// one hold of the lock, so the stop thread never meets one that exists but is not on the list.
void add_group(sys::GroupId group);
void remove_group(sys::GroupId group);
void add_directory(const std::filesystem::path& dir);
void remove_directory(const std::filesystem::path& dir);

// A seam for the tests of stop handling: called with the lock held, once a directory exists and
// before it is recorded (`creating`), and before a recorded one is removed (not `creating`).
using HeldDirectoryHook = void (*)(const std::filesystem::path& dir, bool creating);
void set_held_directory_hook(HeldDirectoryHook hook);
void run_held_directory_hook(const std::filesystem::path& dir, bool creating);

// Kills every recorded process group (SIGKILL; a job object on Windows), then removes every
// recorded directory with its content, retrying briefly while killed children may still be writing
// into it. Keeps the lock, so call it only on the way out of the program.
void end_all();

}  // namespace testkit::live

#endif  // TESTKIT_LIVE_RESOURCES_H_
