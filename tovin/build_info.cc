/*
 * Returns the version text that the build must define at compile time.
 */
#include "tovin/build_info.h"

#ifndef TOVIN_BUILD_VERSION
#error "TOVIN_BUILD_VERSION must be defined by the build"
#endif

namespace tovin {

std::string_view built_version() {
  return TOVIN_BUILD_VERSION;
}

}  // namespace tovin
