/*
 * Hands the arguments to run_process and returns its result as exit status.
 */
#include "tovin/cli.h"

int main(int argc, char** argv) {
  return tovin::cli::run_process(argc, argv);
}
