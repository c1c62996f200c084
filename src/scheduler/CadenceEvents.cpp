// The scheduler control's events, each raised from one place to the C++ sink and the connection point.
#include "scheduler/CadenceImpl.h"

#include "platform/resources/Resources.h"
#include "platform/text/AnsiText.h"

namespace qor::scheduler {

using namespace automation;
using platform::FromAnsi;
using platform::LoadString;
using platform::StringId;
using platform::ToAnsi;

// The edit dialog reports its failures here through IAddEditOwner, so they reach hosts as an
// ordinary OnError.
void TCadence3X::ReportError(int32_t id, const std::string& eventName, const std::string& description) {
  RaiseError(id, eventName, description);
}

// The C++ sink is called first, then the connection point with no arguments; the connection point
// fires only when an automation sink has advised.
void TCadence3X::RaiseSimple(DISPID id, void (ICadence3XEvents::*member)()) {
  if (sink_) (sink_->*member)();
  if (events_.HasSinks()) events_.Fire(id, {});
}

void TCadence3X::RaiseScheduledEvent(const std::string& name, const std::string& command) {
  if (sink_) sink_->OnScheduledEvent(name, command);
  if (events_.HasSinks())
    events_.Fire(EVENT_OnScheduledEvent, {Variant(FromAnsi(name)), Variant(FromAnsi(command))});
}

void TCadence3X::RaiseError(int32_t id, const std::string& eventName, const std::string& description) {
  if (sink_) sink_->OnError(id, eventName, description);
  if (events_.HasSinks())
    events_.Fire(EVENT_OnError, {Variant(id), Variant(FromAnsi(eventName)), Variant(FromAnsi(description))});
}

void TCadence3X::RaiseNamed(DISPID id, void (ICadence3XEvents::*member)(const std::string&),
                            const std::string& name) {
  if (sink_) (sink_->*member)(name);
  if (events_.HasSinks()) events_.Fire(id, {Variant(FromAnsi(name))});
}

// The key goes to the C++ sink first and then, by reference, to automation sinks. What they leave
// is read back as a 16-bit integer; if that conversion fails, the key keeps the C++ sink's value.
void TCadence3X::RaiseKeyPress(int16_t& key) {
  if (sink_) sink_->OnKeyPress(key);
  if (!events_.HasSinks()) return;
  Variant value(key);
  events_.Fire(EVENT_OnKeyPress, {Variant::ByRef(&value)});
  if (auto converted = Convert(value, VT_I2)) key = converted->I2();
}

}  // namespace qor::scheduler
