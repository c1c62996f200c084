// SIGTERM, SIGINT and SIGHUP as events on the Qt event loop: the handler only writes the signal's
// number and its sender to a pipe, and a notifier on the pipe's other end calls `onSignal` from the
// loop, where a program may do anything (save, close, reload). Nothing else runs inside the handler
// but reading the sender's name, while it is still there, from /proc.
#pragma once

#include <QSocketNotifier>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

namespace qor::platform {

// Who sent a signal, as the kernel tells it.
struct SignalSender {
  pid_t pid = 0;       // 0: the kernel, or a sender that is not known
  uid_t uid = 0;
  std::string name;    // the sending program's name (/proc/PID/comm), empty when it was gone
  // "SIGHUP from pid 1234 (systemctl)", "SIGHUP from pid 1234 (user root)", or "SIGHUP".
  std::string Describe(int signal) const;
};

class SignalEvents {
 public:
  // One at a time in a process. Throws std::runtime_error when the pipe cannot be made.
  explicit SignalEvents(std::function<void(int signal)> onSignal);
  explicit SignalEvents(std::function<void(int signal, const SignalSender& from)> onSignal);
  ~SignalEvents();  // the signals' default actions again
  SignalEvents(const SignalEvents&) = delete;
  SignalEvents& operator=(const SignalEvents&) = delete;

 private:
  std::function<void(int, const SignalSender&)> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace qor::platform
