// How a child ended, as the checks and failure messages show it.
#ifndef TESTS_SUPPORT_EXIT_STATUS_H_
#define TESTS_SUPPORT_EXIT_STATUS_H_

#include <optional>
#include <string>

namespace support {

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

}  // namespace support

#endif  // TESTS_SUPPORT_EXIT_STATUS_H_
