#include "tovin/cli.h"
#include "tovin/env.h"

// Windows hands a program its arguments as UTF-16 only through wmain; env::start turns them into
// UTF-8 either way.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return tovin::env::start(argc, argv, &tovin::cli::run_process);
}
#else
int main(int argc, char** argv) {
  return tovin::env::start(argc, argv, &tovin::cli::run_process);
}
#endif
