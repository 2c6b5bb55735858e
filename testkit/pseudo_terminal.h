// A pseudo-terminal for tests of what a program does when its output goes to a terminal: the
// child takes the terminal side as a standard stream, and the test reads what reached it from the
// other side. POSIX only.
#ifndef TESTKIT_PSEUDO_TERMINAL_H_
#define TESTKIT_PSEUDO_TERMINAL_H_

#include <chrono>
#include <filesystem>
#include <string>

#include "base/unique_fd.h"
#include "testkit/error.h"

namespace testkit {

struct TerminalText {
  // As the terminal passed it on: a line ends in "\r\n".
  std::string bytes;
  // The limit passed while a writer still held the terminal side.
  bool timed_out = false;
};

class PseudoTerminal {
 public:
  static Result<PseudoTerminal> open();

  // The terminal side, to be opened by whoever writes (e.g. Command::stdout_to_file). This object
  // never opens it, so the reading ends once every writer has closed it.
  const std::filesystem::path& terminal_path() const { return terminal_path_; }

  // Everything written to the terminal side until its last writer closed it, or until `limit`
  // passes; never waits longer. Call it once a writer has opened the terminal side: before that
  // there is nothing to wait for.
  Result<TerminalText> read_until_closed(std::chrono::milliseconds limit);

 private:
  base::UniqueFd controller_;  // the side this program reads
  std::filesystem::path terminal_path_;
};

}  // namespace testkit

#endif  // TESTKIT_PSEUDO_TERMINAL_H_
