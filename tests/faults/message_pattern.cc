#include "tests/faults/message_pattern.h"

#include <string>

namespace faults {

bool matches_pattern(std::string_view pattern, std::string_view text, std::string_view temp_dir,
                     MatchKind kind) {
  const std::size_t hole = pattern.find(kSandboxHole);
  if (hole == std::string_view::npos) {
    return kind == MatchKind::kWhole ? text == pattern : text.starts_with(pattern);
  }
  const std::string_view literal = pattern.substr(0, hole);
  if (!text.starts_with(literal)) {
    return false;
  }
  text.remove_prefix(literal.size());
  const std::string dir_prefix = std::string(temp_dir) + "/";
  if (!text.starts_with(dir_prefix)) {
    return false;
  }
  text.remove_prefix(dir_prefix.size());
  const std::string_view rest = pattern.substr(hole + kSandboxHole.size());
  std::size_t component = 0;
  while (component < text.size() && text[component] != '/') {
    ++component;
  }
  // Try the longest component first; shorter ones only matter when the pattern goes on with
  // characters a component may hold.
  for (std::size_t length = component; length >= 1; --length) {
    if (matches_pattern(rest, text.substr(length), temp_dir, kind)) {
      return true;
    }
  }
  return false;
}

}  // namespace faults
