#include <exception>
#include <string>

#include "tovin/cli.h"
#include "tovin/diagnostics.h"
#include "tovin/environment.h"

int main(int argc, char** argv) {
  try {
    return tovin::cli::run(argc, argv, tovin::Environment::from_process());
  } catch (const std::exception& e) {
    tovin::write_to_stderr(std::string("unexpected error: ") + e.what());
  }
  return 1;
}
