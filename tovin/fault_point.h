// Named places in tovin's write sequences where a test can stop the process, to see what a crash at
// each of them leaves behind. `tovin` itself never installs a handler, so there they do nothing and
// no environment can arm them; only the test build `tovin_fault_points` does.
#ifndef TOVIN_FAULT_POINT_H_
#define TOVIN_FAULT_POINT_H_

#include <string_view>

namespace tovin {

using FaultPointHandler = void (*)(std::string_view point);

// Installs the handler that every fault_point() call then reaches. Not thread-safe: call it once
// at start-up, before anything else runs.
void set_fault_point_handler(FaultPointHandler handler);

// Passes `point` to the installed handler, if any.
void fault_point(std::string_view point);

}  // namespace tovin

#endif  // TOVIN_FAULT_POINT_H_
