/*
 * Copies the process's environment into strings and applies changes to such a copy, so a child's
 * environment is built without altering the process's own. Entries are told apart by the text
 * before their first `=`.
 */
#include "testkit/environment.h"

#include <string_view>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace testkit {

harness::ProcessLock ENV_LOCK;  // NOLINT(readability-identifier-naming)
namespace {

std::string_view name_of(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

}  // namespace

std::vector<std::string> compose_environment(const std::vector<std::string>& base,
                                             const std::vector<EnvChange>& changes) {
  std::vector<std::string> entries = base;
  for (const EnvChange& change : changes) {
    // A set erases too, before its new entry goes to the end; this is what leaves one entry for
    // that name even if `base` held several.
    std::erase_if(entries, [&](const std::string& entry) {
      const std::string_view name = name_of(entry);
      return change.kind == EnvChange::Kind::kRemovePrefix ? name.starts_with(change.name)
                                                           : name == change.name;
    });
    if (change.kind == EnvChange::Kind::kSet) {
      entries.push_back(change.name + "=" + change.value);
    }
  }
  return entries;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

std::optional<std::string> value_in(const std::vector<std::string>& entries,
                                    const std::string& name) {
  for (const std::string& entry : entries) {
    // An entry without `=` is passed over, while `A=` gives an empty string, not nullopt.
    if (name_of(entry) == name && entry.size() > name.size()) {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace testkit
