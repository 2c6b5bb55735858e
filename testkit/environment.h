// The environment a child starts with: the test program's own, with the command's changes on top.
#ifndef TESTKIT_ENVIRONMENT_H_
#define TESTKIT_ENVIRONMENT_H_

#include <optional>
#include <string>
#include <vector>

#include "harness/process_lock.h"

namespace testkit {

// Held by every case that changes this process's environment or starts children that inherit it,
// from its first change to its last child, so no case sees another's changes half made. One lock
// for the whole test program, whichever of its tables the case comes from.
extern harness::ProcessLock ENV_LOCK;  // NOLINT(readability-identifier-naming)

// One change to an inherited environment, applied in the order given.
struct EnvChange {
  enum class Kind {
    kSet,           // set `name` to `value`
    kRemove,        // remove `name`
    kRemovePrefix,  // remove every variable whose name starts with `name`
  };
  Kind kind = Kind::kSet;
  std::string name;
  std::string value;

  static EnvChange set(std::string name, std::string value) {
    return EnvChange{Kind::kSet, std::move(name), std::move(value)};
  }
  static EnvChange remove(std::string name) {
    return EnvChange{Kind::kRemove, std::move(name), {}};
  }
  static EnvChange remove_prefix(std::string prefix) {
    return EnvChange{Kind::kRemovePrefix, std::move(prefix), {}};
  }
};

// `base` entries ("NAME=value") with `changes` applied in order: each name appears at most once
// and the last change that touches it wins, so a requested variable always beats an inherited
// one of the same name and a removal always takes the variable out.
std::vector<std::string> compose_environment(const std::vector<std::string>& base,
                                             const std::vector<EnvChange>& changes);

// The test process's environment as "NAME=value" entries. Read it only while no other thread
// changes the environment.
std::vector<std::string> current_environment();

// The value `name` has in composed `entries`, if any.
std::optional<std::string> value_in(const std::vector<std::string>& entries,
                                    const std::string& name);

}  // namespace testkit

#endif  // TESTKIT_ENVIRONMENT_H_
