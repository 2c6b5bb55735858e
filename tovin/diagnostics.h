// Where tovin's diagnostic lines go (standard error in the program, a buffer in tests).
#ifndef TOVIN_DIAGNOSTICS_H_
#define TOVIN_DIAGNOSTICS_H_

#include <functional>
#include <string_view>

namespace tovin {

// Receives one line at a time, without a line end.
using DiagnosticSink = std::function<void(std::string_view line)>;

// Writes "tovin: <line>\n" to standard error.
void write_to_stderr(std::string_view line);

}  // namespace tovin

#endif  // TOVIN_DIAGNOSTICS_H_
