// How a child ended, as the checks and failure messages show it.
#ifndef TESTKIT_EXIT_STATUS_H_
#define TESTKIT_EXIT_STATUS_H_

#include <optional>
#include <string>

namespace testkit {

class ExitStatus {
 public:
  // From a status as waitpid() reports it.
  static ExitStatus from_wait_status(int wait_status) { return ExitStatus(wait_status); }
  static ExitStatus exited(int code);

  bool success() const;
  // The exit code, or -1 when the child did not exit normally (killed by a signal).
  int code() const;
  // The terminating signal, if any.
  std::optional<int> signal() const;

  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;

 private:
  explicit ExitStatus(int wait_status) : wait_status_(wait_status) {}
  int wait_status_;
};

// ExitStatus(ExitStatus(N)) for an exit code N; ExitStatus(ExitStatus(signal: 9 (SIGKILL))) for a
// child killed by a signal.
std::string debug_form_adl(const ExitStatus& status);

}  // namespace testkit

#endif  // TESTKIT_EXIT_STATUS_H_
