// What the scheduler control's source files share and hosts never see: the millisecond timer, the
// scope every handler that Qt calls runs in, the form's event filter, and the host's own failure.
//
// Who owns what: the control owns its timers (under Timers()) and its form. A handler may release
// the control or delete the timer or form whose signal is running; HandlerScope keeps the control
// alive until the outermost handler returns, and Dispose deletes such an object later when a handler
// is on the call stack, at once otherwise.
#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <stdexcept>
#include <string>

#include "platform/ui/ActiveForm.h"
#include "scheduler/CadenceImpl.h"

namespace qor::scheduler {

inline constexpr const char* kLcsAccessError = "Lcs access error";

// One periodic timer per millisecond event; it refers to its record by the record's serial number.
class TCadenceTimer : public QTimer {
 public:
  uint64_t serial = 0;
};

// A C++ host's handler of OnScheduledEvent threw: the event it was raised for and the host's text.
class EHostHandlerError : public std::runtime_error {
 public:
  EHostHandlerError(std::string eventName, const std::string& message)
      : std::runtime_error(message), eventName_(std::move(eventName)) {}
  const std::string& EventName() const { return eventName_; }

 private:
  std::string eventName_;
};

// Inside a handler that Qt called: keeps the control alive until the handler returns, and tells
// Dispose that the sender may be on the call stack.
class HandlerScope {
 public:
  explicit HandlerScope(TCadence3X* control);
  ~HandlerScope();
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;
  // Whether a handler that Qt called is on this thread's call stack.
  static bool Active() { return depth_ > 0; }

 private:
  static thread_local int depth_;
  com::ComPtr<TCadence3X> keep_;
};

// Deletes a timer or widget of the control, later when it may be the one whose handler is running.
void Dispose(QObject* object);

// The context of the control's connections and the filter of the form's events: clicks and double
// clicks on the form, characters typed anywhere in it, and entering the list view.
class FormEvents : public QObject {
 public:
  explicit FormEvents(TCadence3X& control) : control_(control) {}

  // Runs a handler of the control with the scope held and every failure reported.
  template <class F>
  void Guarded(F&& handler) {
    HandlerScope scope(&control_);
    try {
      handler();
    } catch (const EScheduleError&) {
      control_.RaiseError(kErrorInvalidDateTime, control_.selectedName_, "Invalid date/time format");
    } catch (const EHostHandlerError& e) {
      control_.RaiseError(kErrorHostHandler, e.EventName(), e.what());
    } catch (const std::exception& e) {
      control_.RaiseError(kErrorLcsAccess, kLcsAccessError, e.what());
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // A character reaches the host first; it may swallow it (0) or put another in its place.
  bool KeyPress(QObject* watched, QKeyEvent* e);

  TCadence3X& control_;
  bool replaying_ = false;
};

}  // namespace qor::scheduler
