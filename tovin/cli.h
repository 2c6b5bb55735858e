// The command line: `tovin hook-idle`, `tovin version-remind <version>`, --help, --version.
#ifndef TOVIN_CLI_H_
#define TOVIN_CLI_H_

#include "tovin/environment.h"

namespace tovin::cli {

// Parses the arguments, runs the command and returns the process exit status. Parse errors print
// the parser's message and usage on standard error.
int run(int argc, const char* const* argv, const Environment& env);

// The program's whole main: `run` with the process environment (`tovin hook-idle` alone goes to
// the hook without the parser); an unexpected error is reported on standard error and gives
// status 1.
int run_process(int argc, const char* const* argv);

}  // namespace tovin::cli

#endif  // TOVIN_CLI_H_
