// The scheduler control's automation methods and the checks they make before they change anything.
#include <QApplication>
#include <QPoint>

#include "platform/resources/Resources.h"
#include "platform/text/AnsiCase.h"
#include "platform/text/AnsiText.h"
#include "scheduler/CadenceParts.h"
#include "scheduler/CadenceWidgets.h"
#include "scheduler/EventSettings.h"
#include "support/LcsXInifile.h"

namespace qor::scheduler {

using namespace automation;
using platform::FromAnsi;
using platform::LoadString;
using platform::StringId;
using platform::ToAnsi;

// Returns true only when the store has a non-empty name; an empty name, or an exception from
// Name(), raises kErrorNoConfiguration and returns false, so every caller returns at once with the
// error already raised.
bool TCadence3X::HaveDocument() {
  try {
    if (!ini_->Name().empty()) return true;  // a named store always writes a document
  } catch (const std::exception&) {
  }
  RaiseError(kErrorNoConfiguration, {}, "No configuration file is defined");
  return false;
}

bool TCadence3X::EventExists(const std::string& eventName) {
  // An empty name, or one with a dot, never counts as existing, because an event's section name is
  // built by joining the events section and the event name with a dot.
  if (eventName.empty() || eventName.find('.') != std::string::npos) return false;
  return ini_->SectionExists(kEventsSection) &&
         ini_->SectionExists(std::string(kEventsSection) + "." + eventName);
}

// Joins the document check and the existence check, raising kErrorNoSuchEvent on a miss, so the
// accessors below can simply return their empty default.
bool TCadence3X::KnownEvent(const std::string& eventName) {
  if (!HaveDocument()) return false;
  if (EventExists(eventName)) return true;
  RaiseError(kErrorNoSuchEvent, eventName, "Event does not exist");
  return false;
}

bool TCadence3X::IsCaptionTaken(const std::string& caption, const std::string& exceptName) {
  // captions_ counts stored events per upper-cased caption, so the lookup ignores case: events
  // captioned "Backup" and "BACKUP" give a count of 2.
  auto it = captions_.find(platform::UpperAnsiText(caption));
  int count = it == captions_.end() ? 0 : it->second;
  // An event may take its own caption in another case. If exceptName's event holds this caption,
  // ignoring case, it is not counted: for one "Backup", renaming that same event to "backup" gives
  // 1 - 1 = 0, which is allowed.
  if (const StoredEvent* except = exceptName.empty() ? nullptr : Known(exceptName))
    count -= platform::SameAnsiTextIgnoringCase(except->caption, caption);
  return count > 0;
}

// True when either flag is set in the document; it is read fresh on each call rather than from the
// stored copy.
bool TCadence3X::Protected(const std::string& eventName) {
  TEventSettings ev(*ini_, eventName);
  return ev.ReadOnly() || ev.PeriodConfigOnly();
}

// Unlike KnownEvent, a missing event is no error here; only a missing document raises one.
bool TCadence3X::IsScheduledEvent(const std::string& eventName) {
  if (!HaveDocument()) return false;
  return EventExists(eventName);
}

bool TCadence3X::SetScheduledEvent(const std::string& eventName, const std::string& command,
                                   int32_t frequency, const std::string& date, const std::string& time,
                                   int32_t period, bool enabled) {
  if (!HaveDocument()) return false;
  if (!ini_->SectionExists(kEventsSection)) ini_->ForceSections(kEventsSection);
  // Checked before existence, because EventExists just answers false for a dotted name and the
  // wrong error would follow.
  if (eventName.find('.') != std::string::npos) {
    RaiseError(kErrorDotInName, eventName, "\".\" in EventName is not allowed");
    return false;
  }
  if (EventExists(eventName)) {
    RaiseError(kErrorEventExists, eventName, "Event already exist");
    return false;
  }
  // A new event's caption is its name, so the name must not match any existing caption, ignoring
  // case.
  if (IsCaptionTaken(eventName, {})) {
    RaiseError(kErrorCaptionExists, eventName, "Caption already exist");
    return false;
  }

  // The schedule fields, checked before anything is written.
  const double now = clock_().now;
  // The same reading of now is passed to OnceDate below, so both judge the date against one
  // instant.
  if (!ScheduleFieldsFault({frequency, date, time, period}, locale_, now).empty()) {
    RaiseError(kErrorInvalidDateTime, eventName, "Invalid date/time format");
    return false;
  }

  const std::string section = std::string(kEventsSection) + "." + eventName;
  try {
    ini_->ForceSections(section);
  } catch (const support::ELcsError& e) {
    RaiseError(kErrorLcsAccess, kLcsAccessError, e.what());  // a name the store refuses (an empty one)
    return false;
  }
  TEventSettings ev(*ini_, eventName);
  ev.SetCaption(eventName);
  ev.SetCommand(command);
  ev.SetFrequency(frequency);
  if (frequency == kOnce) {
    // OnceDate is dereferenced without a check; this relies on ScheduleFieldsFault having accepted
    // the same date, locale and now above.
    const StoredDate stored = StoredDateOf(*OnceDate(date, locale_, now));
    ev.SetDay(stored.day);
    ev.SetMonth(stored.month);
    ev.SetYear(stored.year);
  }
  // For weekly and monthly events, the date argument carries the day of the week or the day of the
  // month instead of a date.
  if (frequency == kEveryWeek) ev.SetDayOfWeek(date);
  if (frequency == kEveryMonth) ev.SetDayOfMonth(date);
  ev.SetTime(time);
  ev.SetPeriod(period);
  if (frequency == kEveryMillisecond) ev.SetNewMsConfig(true);
  // A new event's Order is the current row count, which puts it after the existing rows; with no
  // form it gets Order 0.
  ev.SetOrder(form_ ? form_->RowCount() : 0);
  ev.SetEnabled(enabled);
  StoredEvent added;  // its caption taken already for a handler of OnAddedEvent; read in full below
  added.name = added.caption = eventName;
  // The caption is counted in captions_ before handlers run, so a handler that adds an event with
  // the same caption is refused.
  Remember(std::move(added));
  RaiseNamed(EVENT_OnAddedEvent, &ICadence3XEvents::OnAddedEvent, eventName);
  ReloadEvents("Add Event", eventName);  // a first firing that cannot be computed fails the call
  return true;
}

bool TCadence3X::GetScheduledEvent(const std::string& eventName, ScheduledEventValues& v) {
  using Use = TEventSettings::DateUse;
  // Reset first, so a failed lookup leaves every field at its default.
  v = {};
  if (!KnownEvent(eventName)) return false;
  TEventSettings ev(*ini_, eventName);
  v.command = ev.Command();
  v.frequency = ev.Frequency();
  const std::string day = ev.Day(Use::Query), month = ev.Month(Use::Query), year = ev.Year(Use::Query);
  // "-1" in any part means no stored date, and v.date stays empty.
  if (day != "-1" && month != "-1" && year != "-1") v.date = StoredDateText(day, month, year, locale_);
  v.time = ev.Time();
  v.period = ev.Period();
  v.enabled = ev.Enabled();
  return true;
}

bool TCadence3X::DeleteScheduledEvent(const std::string& eventName) {
  if (!KnownEvent(eventName)) return false;
  TEventSettings ev(*ini_, eventName);
  // Both flags are read before either error is raised, so an event with both set raises both
  // errors.
  const bool readOnly = ev.ReadOnly(), periodOnly = ev.PeriodConfigOnly();
  if (readOnly) RaiseError(kErrorReadOnly, eventName, "Event is ReadOnly");
  if (periodOnly) RaiseError(kErrorPeriodConfigOnly, eventName, "Event is PeriodConfigurableOnly");
  if (readOnly || periodOnly) return false;
  // The order matters: the section is erased, then the record and timer are dropped, then the row
  // is removed, then the remaining rows are renumbered into the document, and only then are
  // handlers told.
  ini_->EraseSection(std::string(kEventsSection) + "." + eventName);
  RemoveRecord(eventName);
  ReloadEvents("Delete", eventName);
  Renumber();
  RaiseNamed(EVENT_OnDeletedEvent, &ICadence3XEvents::OnDeletedEvent, eventName);
  return true;
}

bool TCadence3X::Execute(const std::string& caption) {
  if (!HaveDocument()) return false;
  // Gathered first: a handler may change the events, and reading a removed one would bring it back.
  std::vector<std::pair<std::string, std::string>> matches;
  if (ini_->SectionExists(kEventsSection))
    for (const std::string& name : ini_->SectionNames(kEventsSection)) {
      TEventSettings ev(*ini_, name);
      // Matching ignores case, and every event whose caption matches is fired, in the store's
      // order.
      if (platform::SameAnsiTextIgnoringCase(ev.Caption(), caption)) matches.emplace_back(name, ev.Command());
    }
  if (matches.empty()) {
    RaiseError(kErrorNoSuchEvent, caption, "Event does not exist");
    return false;
  }
  com::ComPtr<TCadence3X> keep(this);  // a handler may release the control
  for (const auto& [name, command] : matches) RaiseScheduledEvent(name, command);
  return true;
}

bool TCadence3X::SetEnable(const std::string& eventName, bool enable) {
  if (!KnownEvent(eventName)) return false;
  TEventSettings ev(*ini_, eventName);
  ev.SetEnabled(enable);
  RaiseNamed(EVENT_OnChangeEvent, &ICadence3XEvents::OnChangeEvent, eventName);
  // The in-memory record is updated as well, and ApplyTimer starts or stops a millisecond event's
  // timer at once.
  if (EventRec* r = core_.Find(eventName)) {
    r->enabled = enable;
    if (r->frequency == kEveryMillisecond) ApplyTimer(*r);
  }
  ReloadEvents("Edit Event", eventName);  // computes the first firing anew
  return true;
}

bool TCadence3X::SetReadOnly(const std::string& eventName, bool value) {
  if (!KnownEvent(eventName)) return false;
  TEventSettings(*ini_, eventName).SetReadOnly(value);
  // The document, the stored copy and the live record are all updated, so they agree without a
  // reload.
  if (StoredEvent* s = Known(eventName)) s->readOnly = value;
  if (EventRec* r = core_.Find(eventName)) r->readOnly = value;
  RaiseNamed(EVENT_OnChangeEvent, &ICadence3XEvents::OnChangeEvent, eventName);
  return true;
}

bool TCadence3X::SetPeriodConfigurableOnly(const std::string& eventName, bool value) {
  if (!KnownEvent(eventName)) return false;
  TEventSettings(*ini_, eventName).SetPeriodConfigOnly(value);
  if (StoredEvent* s = Known(eventName)) s->periodConfigOnly = value;
  if (EventRec* r = core_.Find(eventName)) r->periodConfigOnly = value;
  RaiseNamed(EVENT_OnChangeEvent, &ICadence3XEvents::OnChangeEvent, eventName);
  return true;
}

bool TCadence3X::GetReadOnly(const std::string& eventName) {
  if (!KnownEvent(eventName)) return false;
  return TEventSettings(*ini_, eventName).ReadOnly();
}

bool TCadence3X::GetPeriodConfigurableOnly(const std::string& eventName) {
  if (!KnownEvent(eventName)) return false;
  return TEventSettings(*ini_, eventName).PeriodConfigOnly();
}

bool TCadence3X::GetEnable(const std::string& eventName) {
  if (!KnownEvent(eventName)) return false;
  return TEventSettings(*ini_, eventName).Enabled();
}

// The index must lie in [0, count). It then finds the event whose stored Order equals the index,
// so with Orders 0, 2, 5 an index of 1 finds nothing and returns false.
bool TCadence3X::GetEventNo(int32_t index, std::string& eventName) {
  eventName.clear();
  if (!HaveDocument() || !ini_->SectionExists(kEventsSection)) return false;
  const std::vector<std::string> names = ini_->SectionNames(kEventsSection);
  if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return false;
  for (const std::string& name : names)
    if (TEventSettings(*ini_, name).Order() == index) {
      eventName = name;
      return true;
    }
  return false;
}

bool TCadence3X::SetCaption(const std::string& eventName, const std::string& caption) {
  if (!HaveDocument()) return false;
  // The dot check comes before the existence check, so a dotted caption is reported even for an
  // unknown event.
  if (caption.find('.') != std::string::npos) {
    RaiseError(kErrorDotInCaption, caption, "\".\" in Caption is not allowed");
    return false;
  }
  if (!EventExists(eventName)) {
    RaiseError(kErrorNoSuchEvent, eventName, "Event does not exist");
    return false;
  }
  // eventName is passed so that the event may change only the case of its own caption.
  if (IsCaptionTaken(caption, eventName)) {
    RaiseError(kErrorCaptionExists, caption, "Caption already exist");
    return false;
  }
  TEventSettings(*ini_, eventName).SetCaption(caption);
  if (EventRec* r = core_.Find(eventName)) r->caption = caption;
  RaiseNamed(EVENT_OnChangeEvent, &ICadence3XEvents::OnChangeEvent, eventName);
  ReloadEvents("Edit Event", eventName);
  return true;
}

std::string TCadence3X::GetCaption(const std::string& eventName) {
  if (!KnownEvent(eventName)) return {};
  return TEventSettings(*ini_, eventName).Caption();
}

void TCadence3X::AboutBox() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;  // nothing to show without widgets
  // Keeps the control alive while the modal dialog runs its own event loop, and makes Dispose
  // defer deletions until it ends.
  HandlerScope scope(this);
  TfrmAboutCadence dialog(form_);
  // Over the control, a quarter of its width in from its left; a form that is not on screen leaves
  // the box to be placed over its parent.
  if (form_->isVisible()) {
    const QPoint origin = form_->mapToGlobal(QPoint(0, 0));
    // For a form at global (100, 50) that is 400 wide, the box is moved to (200, 50).
    dialog.move(origin.x() + form_->width() / 4, origin.y());
  }
  RunDialog(dialog);
}

}  // namespace qor::scheduler
