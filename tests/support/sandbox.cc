#include "tests/support/sandbox.h"

#include <stdlib.h>  // mkdtemp

#include <cerrno>
#include <string>
#include <system_error>

namespace support {

Sandbox::Sandbox() {
  // temp_directory_path honours TMPDIR.
  std::string name = (std::filesystem::temp_directory_path() / kSandboxPrefix).string() + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "create sandbox " + name);
  }
  path_ = name;
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace support
