/*
 * Builds the entries a child starts with and looks values up in them. Each change first erases the
 * entries it names, and a set then appends its own, so the order of changes decides the result.
 * Removal and lookup share one name comparison, so both follow the platform's case rule.
 */
#include "testkit/environment.h"

#include <algorithm>
#include <string_view>

#include "testkit/system.h"

namespace testkit {

harness::ProcessLock ENV_LOCK;  // NOLINT(readability-identifier-naming)
namespace {

// A Windows entry may start with '=' ("=C:=C:\\work", a drive's working directory): its name
// runs to the next '='.
std::string_view name_of(std::string_view entry) {
  // Searching from index 1 gives "=C:" for the entry above; an entry without '=' is all name.
  return entry.substr(0, entry.find('=', entry.empty() ? 0 : 1));
}

char folded(char c) {
  return sys::kEnvironmentNamesIgnoreCase && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A')
                                                                  : c;
}

// Names compare as the platform compares them: Windows ignores ASCII case ("Path" is "PATH").
bool same_name(std::string_view a, std::string_view b) {
  // The four-iterator form also compares lengths, so "AB" is not taken for "A".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return folded(x) == folded(y); });
}

bool starts_with_name(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && same_name(name.substr(0, prefix.size()), prefix);
}

}  // namespace

std::vector<std::string> compose_environment(const std::vector<std::string>& base,
                                             const std::vector<EnvChange>& changes) {
  std::vector<std::string> entries = base;
  for (const EnvChange& change : changes) {
    std::erase_if(entries, [&](const std::string& entry) {
      const std::string_view name = name_of(entry);
      return change.kind == EnvChange::Kind::kRemovePrefix ? starts_with_name(name, change.name)
                                                           : same_name(name, change.name);
    });
    if (change.kind == EnvChange::Kind::kSet) {
      entries.push_back(change.name + "=" + change.value);
    }
  }
  return entries;
}

std::vector<std::string> current_environment() {
  return sys::environment();
}

std::optional<std::string> value_in(const std::vector<std::string>& entries,
                                    const std::string& name) {
  for (const std::string& entry : entries) {
    // An entry without '=' is no longer than its name and is skipped; "A=" passes and gives an
    // empty value, not nullopt.
    if (same_name(name_of(entry), name) && entry.size() > name.size()) {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace testkit
