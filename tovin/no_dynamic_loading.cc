// Linked into the fully static `tovin` only, in place of the C library's dynamic loader (the link
// wraps dlopen and its companions to these). SQLite's archive carries an extension loader that
// tovin never enables; a static program cannot load shared objects safely anyway, so any attempt
// fails cleanly here instead of pulling the loader into the binary.
#include <cstddef>

extern "C" {

// NOLINTBEGIN(bugprone-reserved-identifier): the names the linker's --wrap option asks for.
void* __wrap_dlopen(const char* /*file*/, int /*mode*/) {
  return nullptr;
}

void* __wrap_dlsym(void* /*handle*/, const char* /*name*/) {
  return nullptr;
}

int __wrap_dlclose(void* /*handle*/) {
  return 0;
}

char* __wrap_dlerror() {
  static char message[] = "tovin is linked statically and loads no shared objects";
  return message;
}
// NOLINTEND(bugprone-reserved-identifier)

}  // extern "C"
