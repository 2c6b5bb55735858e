// An owned C-runtime file descriptor (POSIX, and the MinGW runtime's descriptors on Windows).
#ifndef BASE_UNIQUE_FD_H_
#define BASE_UNIQUE_FD_H_

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/unique_handle.h"

namespace base {

struct FdTraits {
  using Native = int;
  static constexpr int invalid() { return -1; }
  static void close(int fd) {
#ifdef _WIN32
    ::_close(fd);
#else
    ::close(fd);
#endif
  }
};

using UniqueFd = UniqueHandle<FdTraits>;

}  // namespace base

#endif  // BASE_UNIQUE_FD_H_
