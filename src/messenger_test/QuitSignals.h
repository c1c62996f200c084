// SIGTERM, SIGINT and SIGHUP as events on the Qt event loop: the handler only writes the signal's
// number to a pipe, and a notifier on the pipe's other end calls `onSignal` from the loop, where it
// may do anything (close the dialog, write the counters).
#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace qor::tpostrider {

class QuitSignals {
 public:
  // One at a time in a process. Throws std::runtime_error when the pipe cannot be made.
  explicit QuitSignals(std::function<void(int signal)> onSignal);
  ~QuitSignals();  // the signals' default actions again
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  std::function<void(int)> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace qor::tpostrider
