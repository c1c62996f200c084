// SIGTERM, SIGINT and SIGHUP as events on the Qt event loop: the handler only writes the signal's
// number to a pipe, and a notifier on the pipe's other end calls `onSignal` from the loop, where a
// program may do anything (save, close, reload). Nothing else runs inside the handler.
#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace qor::platform {

class SignalEvents {
 public:
  // One at a time in a process. Throws std::runtime_error when the pipe cannot be made.
  explicit SignalEvents(std::function<void(int signal)> onSignal);
  ~SignalEvents();  // the signals' default actions again
  SignalEvents(const SignalEvents&) = delete;
  SignalEvents& operator=(const SignalEvents&) = delete;

 private:
  std::function<void(int)> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace qor::platform
