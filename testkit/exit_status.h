// How a child ended, as the checks and failure messages show it.
#ifndef TESTKIT_EXIT_STATUS_H_
#define TESTKIT_EXIT_STATUS_H_

#include <optional>
#include <string>

namespace testkit {

class ExitStatus {
 public:
  // From a status as POSIX waitpid() reports it (on Windows: the process's exit code).
  static ExitStatus from_wait_status(int wait_status);
  static ExitStatus exited(int code) { return ExitStatus(code, std::nullopt); }
  static ExitStatus killed_by(int signal_number) { return ExitStatus(-1, signal_number); }

  bool success() const { return code_ == 0; }
  // The exit code, or -1 when the child did not exit normally (killed by a signal).
  int code() const { return code_; }
  // The terminating signal, if any.
  std::optional<int> signal() const { return signal_; }

  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;

 private:
  ExitStatus(int code, std::optional<int> signal_number) : code_(code), signal_(signal_number) {}
  int code_;
  std::optional<int> signal_;
};

// ExitStatus(ExitStatus(N)) for an exit code N; ExitStatus(ExitStatus(signal: 9 (SIGKILL))) for a
// child killed by a signal.
std::string debug_form_adl(const ExitStatus& status);

}  // namespace testkit

#endif  // TESTKIT_EXIT_STATUS_H_
