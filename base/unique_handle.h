// The tree's one owner of an operating-system handle: it closes what it holds when it goes out of
// scope or is given another. `Traits` names the handle's type, its "none" value and how it is
// closed, so a file descriptor and a Windows HANDLE share one owner (unique_fd.h holds the former;
// a platform room that needs the latter defines its traits beside its own code).
#ifndef BASE_UNIQUE_HANDLE_H_
#define BASE_UNIQUE_HANDLE_H_

#include <utility>

namespace base {

template <typename Traits>
class UniqueHandle {
 public:
  using Native = typename Traits::Native;

  UniqueHandle() = default;
  explicit UniqueHandle(Native handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  Native get() const { return handle_; }
  bool valid() const { return handle_ != Traits::invalid(); }
  explicit operator bool() const { return valid(); }
  // Gives the handle up without closing it.
  Native release() { return std::exchange(handle_, Traits::invalid()); }
  // Closes what is held, then holds `handle`.
  void reset(Native handle = Traits::invalid()) {
    const Native old = std::exchange(handle_, handle);
    if (old != Traits::invalid()) {
      Traits::close(old);
    }
  }

 private:
  Native handle_ = Traits::invalid();
};

}  // namespace base

#endif  // BASE_UNIQUE_HANDLE_H_
