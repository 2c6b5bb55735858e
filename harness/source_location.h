// Where a check, or a case, is written: file, line and column.
#ifndef HARNESS_SOURCE_LOCATION_H_
#define HARNESS_SOURCE_LOCATION_H_

#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace harness {

struct SourceLocation {
  const char* file = "";
  unsigned line = 0;
  unsigned column = 0;

#if defined(__cpp_lib_source_location)
  static constexpr SourceLocation current(
      std::source_location here = std::source_location::current()) {
    return SourceLocation{here.file_name(), here.line(), here.column()};
  }
#else  // clang 14 with libstdc++ has no std::source_location, but has the builtins
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) {
    return SourceLocation{file, line, column};
  }
#endif
};

}  // namespace harness

#endif  // HARNESS_SOURCE_LOCATION_H_
