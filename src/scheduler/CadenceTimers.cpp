// The scheduler control's timers: the 500 ms tick, one timer per millisecond event, and the clock.
#include <QDateTime>

#include "platform/datetime/QtDateTime.h"
#include "platform/resources/Resources.h"
#include "platform/text/AnsiCase.h"
#include "platform/text/AnsiText.h"
#include "scheduler/CadenceParts.h"

namespace qor::scheduler {

using namespace automation;
using platform::FromAnsi;
using platform::LoadString;
using platform::StringId;
using platform::ToAnsi;

ClockReading ReadClock(const QDateTime& utc) {
  const QDateTime local = utc.toLocalTime();
  return {platform::FromQDateTime(local), local.offsetFromUtc()};
}

void TCadence3X::ApplyTimer(const EventRec& record) {
  TCadenceTimer*& timer = timers_[platform::UpperAnsiText(record.name)];
  if (!timer) {
    timer = new TCadenceTimer;
    timer->setParent(timerOwner_);
    TCadenceTimer* t = timer;
    QObject::connect(t, &QTimer::timeout, link_.get(), [this, t] { MsTimerTimer(t); });
  }
  timer->setObjectName(QString::fromLatin1(MsTimerName(record.name)));
  timer->serial = record.serial;
  // A period of 0 never fires (a Qt timer of 0 would fire at every turn of the event loop).
  if (record.enabled && record.period > 0) {
    if (timer->interval() != record.period || !timer->isActive()) timer->start(record.period);
  } else {
    timer->stop();
  }
}

void TCadence3X::FreeTimer(const std::string& name) {
  auto it = timers_.find(platform::UpperAnsiText(name));
  if (it == timers_.end()) return;
  it->second->stop();
  Dispose(it->second);
  timers_.erase(it);
}

void TCadence3X::FreeTimers() {
  for (auto& [key, timer] : timers_) {
    timer->stop();
    Dispose(timer);
  }
  timers_.clear();
}

void TCadence3X::EventTimerTimer() {
  if (suspended_) return;
  link_->Guarded(
      [this] { core_.Tick(clock_(), *this); });  // a C++ handler's exception ends the pass, not the process
}

void TCadence3X::MsTimerTimer(TCadenceTimer* timer) {
  if (suspended_) return;
  const EventRec* r = core_.FindBySerial(timer->serial);
  if (!r || !r->enabled) return;
  const std::string name = r->name, command = r->command;
  link_->Guarded([&] { Fire(name, command); });
}

void TCadence3X::Fire(const std::string& name, const std::string& command) {
  try {
    RaiseScheduledEvent(name, command);
  } catch (const std::exception& e) {
    throw EHostHandlerError(name, e.what());
  }
}

void TCadence3X::SetClock(std::function<ClockReading()> clock) {
  clock_ = std::move(clock);
}

}  // namespace qor::scheduler
