// Facts fixed when the program was built.
#ifndef TOVIN_BUILD_INFO_H_
#define TOVIN_BUILD_INFO_H_

#include <string_view>

namespace tovin {

// The version this program was built as (the project version).
std::string_view built_version();

}  // namespace tovin

#endif  // TOVIN_BUILD_INFO_H_
