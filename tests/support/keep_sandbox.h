// Whether a case's sandbox outlives the case, so a maintainer can look at what `tovin` left.
#ifndef TESTS_SUPPORT_KEEP_SANDBOX_H_
#define TESTS_SUPPORT_KEEP_SANDBOX_H_

#include <optional>
#include <string_view>

namespace support {

inline constexpr const char* kKeepSandboxVariable = "VERSION_CHANGELOG_KEEP_SANDBOX";

enum class KeepSandbox {
  kNever,   // every sandbox is removed when its case ends
  kFailed,  // the sandboxes of failing cases are kept, with their replays
  kAlways,  // every sandbox is kept, with its replays
};

// The policy a value of kKeepSandboxVariable asks for: unset, empty or "never", "failed",
// "always"; nothing for any other value.
std::optional<KeepSandbox> parse_keep_sandbox(std::optional<std::string_view> value);

}  // namespace support

#endif  // TESTS_SUPPORT_KEEP_SANDBOX_H_
