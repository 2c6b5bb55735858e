#include "tovin/diagnostics.h"

#include <cstdio>
#include <string>

namespace tovin {

void write_to_stderr(std::string_view line) {
  std::string text = "tovin: ";
  text.append(line);
  text.push_back('\n');
  // One write per line, so lines of concurrent hooks do not interleave mid-line.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tovin
