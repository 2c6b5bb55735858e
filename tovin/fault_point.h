// Named places in tovin's steps where a test build can step in: stop the process there, to see what
// a crash at each of them leaves behind, or change what the step does, to see whether the tests
// notice. `tovin` itself never installs a handler, so there the points do nothing and no
// environment can arm them; only test builds (`tovin_fault_points`, the fault stand-in) do.
#ifndef TOVIN_FAULT_POINT_H_
#define TOVIN_FAULT_POINT_H_

#include <string_view>

namespace tovin {

namespace detail {
// Its address names the type T of a fault point's subject.
template <typename T>
inline constexpr char kFaultSubjectTag = 0;
}  // namespace detail

// The value a step is about to use, handed to the handler by reference so that it may change it.
// A subject passed as const can only be read.
class FaultSubject {
 public:
  FaultSubject() = default;

  template <typename T>
  static FaultSubject of(T& value) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): as<T>() gives const back to const T
    return FaultSubject(const_cast<void*>(static_cast<const void*>(&value)),
                        &detail::kFaultSubjectTag<T>);
  }

  // The subject when it is a T (const T for one passed as const), else null.
  template <typename T>
  T* as() const {
    return type_ == &detail::kFaultSubjectTag<T> ? static_cast<T*>(value_) : nullptr;
  }

 private:
  FaultSubject(void* value, const void* type) : value_(value), type_(type) {}

  void* value_ = nullptr;
  const void* type_ = nullptr;
};

enum class FaultAction {
  kProceed,   // the step runs as written
  kSkipStep,  // the handler took the step away (the call site says what that leaves out)
};

using FaultPointHandler = FaultAction (*)(std::string_view point, FaultSubject subject);

// Installs the handler that every fault point then reaches. Not thread-safe: call it once at
// start-up, before anything else runs.
void set_fault_point_handler(FaultPointHandler handler);

// Passes `point` (and `subject`) to the installed handler, if any.
FaultAction reach_fault_point(std::string_view point, FaultSubject subject);

// A point that marks progress through a step, optionally showing the handler what it works on.
inline void fault_point(std::string_view point) {
  (void)reach_fault_point(point, FaultSubject());
}
template <typename T>
void fault_point(std::string_view point, T& subject) {
  (void)reach_fault_point(point, FaultSubject::of(subject));
}

// A point in front of a step that a handler may take away: true when it did.
[[nodiscard]] inline bool fault_point_skips(std::string_view point) {
  return reach_fault_point(point, FaultSubject()) == FaultAction::kSkipStep;
}
template <typename T>
[[nodiscard]] bool fault_point_skips(std::string_view point, T& subject) {
  return reach_fault_point(point, FaultSubject::of(subject)) == FaultAction::kSkipStep;
}

}  // namespace tovin

#endif  // TOVIN_FAULT_POINT_H_
