// What every fuzz target shares: the macro that names its entry point, a check that stops the run
// when a property of the code under test fails, and ways to cut one input into the several texts a
// target needs.
#ifndef TESTKIT_FUZZ_TARGET_H_
#define TESTKIT_FUZZ_TARGET_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace testkit::fuzz {

// A target's entry point, called once per input. Returns 0: the input is always worth keeping
// when it reaches new code.
using Entry = int (*)(const std::uint8_t* data, std::size_t size);

struct Target {
  std::string_view name;
  Entry entry;
};

// The targets linked into this program, each added by its FUZZ_TARGET before main runs. Every
// build links them all into one program that picks one by name: the corpus replay by its first
// argument, the libFuzzer executable by the name it is started by (fuzz_libfuzzer_entry.cc).
inline std::vector<Target>& targets() {
  static std::vector<Target> all;
  return all;
}

inline bool add_target(std::string_view name, Entry entry) {
  targets().push_back({name, entry});
  return true;
}

// The target called `name`. Null when none is, or when two are (which would leave a corpus
// replayed through the wrong one); the names there are go to stderr then.
inline const Target* target_named(std::string_view name) {
  const std::vector<Target>& all = targets();
  const auto named = [name](const Target& target) { return target.name == name; };
  const auto found = std::find_if(all.begin(), all.end(), named);
  if (found != all.end() && std::count_if(all.begin(), all.end(), named) == 1) {
    return &*found;
  }
  std::fprintf(stderr, "%s fuzz target %.*s; the targets are:\n",
               found == all.end() ? "no" : "more than one", static_cast<int>(name.size()),
               name.data());
  for (const Target& target : all) {
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(target.name.size()), target.name.data());
  }
  return nullptr;
}

// Aborts, so that libFuzzer records the input as a finding and a replay fails.
[[noreturn]] inline void fail(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, condition);
  std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes viewed as chars
  return {reinterpret_cast<const char*>(data), size};
}

// `text` cut at every `separator`; empty pieces are kept, so n separators give n + 1 pieces.
inline std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) {
      return pieces;
    }
    text.remove_prefix(at + 1);
  }
}

}  // namespace testkit::fuzz

// Defines the entry point of the target `name` (the name its CMake target and corpus test carry):
//   FUZZ_TARGET(semver_fuzz) { ...data, size...; return 0; }
// Targets share one program in the replay build, so each is written in a namespace of its own.
#define FUZZ_TARGET(name)                                              \
  static int name##_entry(const std::uint8_t* data, std::size_t size); \
  [[maybe_unused]] static const bool name##_added =                    \
      ::testkit::fuzz::add_target(#name, &name##_entry);               \
  static int name##_entry(const std::uint8_t* data, std::size_t size)

// Unlike assert, active in every build: a fuzz target exists to check.
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::testkit::fuzz::fail(__FILE__, __LINE__, #condition))

#endif  // TESTKIT_FUZZ_TARGET_H_
