#include "testkit/live_resources.h"

#include <atomic>
#include <chrono>
#include <set>
#include <system_error>
#include <thread>

namespace testkit::live {
namespace {

struct Registry {
  std::mutex mutex;
  std::set<sys::GroupId> groups;
  std::set<std::filesystem::path> directories;
};

// Never destroyed (the union's destructor leaves its member alone): the stop thread may still use
// the registry while static destructors run at the end of the program.
union NeverDestroyed {
  NeverDestroyed() : registry() {}
  ~NeverDestroyed() {}  // NOLINT(modernize-use-equals-default): must not destroy `registry`
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;
  NeverDestroyed(NeverDestroyed&&) = delete;
  NeverDestroyed& operator=(NeverDestroyed&&) = delete;
  Registry registry;
};

Registry& registry() {
  static NeverDestroyed holder;
  return holder.registry;
}

}  // namespace

std::unique_lock<std::mutex> lock() {
  return std::unique_lock<std::mutex>(registry().mutex);
}

void add_group(sys::GroupId group) {
  registry().groups.insert(group);
}

void remove_group(sys::GroupId group) {
  registry().groups.erase(group);
}

void add_directory(const std::filesystem::path& dir) {
  registry().directories.insert(dir);
}

void remove_directory(const std::filesystem::path& dir) {
  registry().directories.erase(dir);
}

namespace {
std::atomic<HeldDirectoryHook> held_directory_hook{nullptr};
}  // namespace

void set_held_directory_hook(HeldDirectoryHook hook) {
  held_directory_hook.store(hook);
}

void run_held_directory_hook(const std::filesystem::path& dir, bool creating) {
  if (const HeldDirectoryHook hook = held_directory_hook.load()) {
    hook(dir, creating);
  }
}

void end_all() {
  Registry& r = registry();
  r.mutex.lock();  // never unlocked: the program is ending
  for (const sys::GroupId group : r.groups) {
    sys::kill_group(group);
  }
  // A killed child may still be half way through a write into its sandbox; a few short retries
  // outlast that.
  constexpr int kAttempts = 100;
  for (const std::filesystem::path& dir : r.directories) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      std::error_code error;
      std::filesystem::remove_all(dir, error);
      if (!error || !std::filesystem::exists(dir, error)) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

}  // namespace testkit::live
