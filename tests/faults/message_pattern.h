// Expected failure messages that name a case's sandbox, whose name is random: "{sandbox}" in a
// pattern stands for one directory directly inside the temporary directory the run was given.
#ifndef TESTS_FAULTS_MESSAGE_PATTERN_H_
#define TESTS_FAULTS_MESSAGE_PATTERN_H_

#include <string_view>

namespace faults {

inline constexpr std::string_view kSandboxHole = "{sandbox}";

enum class MatchKind { kWhole, kStart };

// True when `text` is `pattern` (kWhole) or begins with it (kStart), each "{sandbox}" standing for
// `temp_dir` + "/" + one non-empty path component.
bool matches_pattern(std::string_view pattern, std::string_view text, std::string_view temp_dir,
                     MatchKind kind);

}  // namespace faults

#endif  // TESTS_FAULTS_MESSAGE_PATTERN_H_
