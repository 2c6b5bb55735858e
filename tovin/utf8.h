// UTF-8 validation.
#ifndef TOVIN_UTF8_H_
#define TOVIN_UTF8_H_

#include <string_view>

namespace tovin {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace tovin

#endif  // TOVIN_UTF8_H_
