// Cadence3X, the scheduler control, for hosts: its events (a name, a command, a frequency, a date,
// a time, a period), and the event raised when one falls due. Frequencies and the date and time
// forms are those of docs/scheduler.md.
#pragma once

#include "hosts/Control.h"

namespace qor::hosts {

class TCadence3 final : public Control {
 public:
  static constexpr const char* kProgId = "Cadence3.Cadence3X.1";
  static constexpr std::u16string_view kMembers[] = {
      u"ConfigXML",      u"AxBorderStyle", u"IsScheduledEvent", u"Commands",    u"SetScheduledEvent",
      u"GetScheduledEvent", u"DeleteScheduledEvent", u"Execute", u"SetEnable",  u"GetEnable",
      u"NoOfEvents",     u"GetEventNo",    u"SetCaption",       u"GetCaption",  u"VisibleButtons",
      u"CloseButton",    u"AboutBox"};
  static constexpr EventName kEvents[] = {{4, u"OnScheduledEvent"}, {8, u"OnError"},       {9, u"OnChangeEvent"},
                                          {12, u"OnAddedEvent"},    {13, u"OnDeletedEvent"}};
  struct ScheduledEvent {
    std::string command;
    int32_t frequency = 0;
    std::string date, time;  // the locale's short date (empty for frequencies without one), hh:nn:ss
    int32_t period = 0;
    bool enabled = false;
  };

  explicit TCadence3(Encoding encoding = Encoding::Utf8) : Control(kProgId, kMembers, kEvents, encoding) {
    Handle(IndexOf(kEvents, u"OnScheduledEvent"), [this](auto& a) {
      if (OnScheduledEvent) OnScheduledEvent(Text(Arg(a, 0)), Text(Arg(a, 1)));
    });
    Handle(IndexOf(kEvents, u"OnError"), [this](auto& a) {
      if (OnError) OnError(Int(Arg(a, 0)), Text(Arg(a, 1)), Text(Arg(a, 2)));
    });
    Handle(IndexOf(kEvents, u"OnChangeEvent"), [this](auto& a) { if (OnChangeEvent) OnChangeEvent(Text(Arg(a, 0))); });
    Handle(IndexOf(kEvents, u"OnAddedEvent"), [this](auto& a) { if (OnAddedEvent) OnAddedEvent(Text(Arg(a, 0))); });
    Handle(IndexOf(kEvents, u"OnDeletedEvent"), [this](auto& a) { if (OnDeletedEvent) OnDeletedEvent(Text(Arg(a, 0))); });
  }

  // Adds or replaces an event; false (and OnError) when its fields do not fit its frequency.
  bool SetScheduledEvent(std::string_view name, const ScheduledEvent& e) {
    return Bool(Invoke(IndexOf(kMembers, u"SetScheduledEvent"), automation::kMethod,
                       {Text(name), Text(e.command), e.frequency, Text(e.date), Text(e.time), e.period, e.enabled}));
  }
  // The event's fields; false when there is no such event.
  bool GetScheduledEvent(std::string_view name, ScheduledEvent& e) {
    Variant out[6];
    std::vector<Variant> args{Text(name)};
    for (Variant& v : out) args.push_back(Variant::ByRef(&v));
    const bool found = Bool(Invoke(IndexOf(kMembers, u"GetScheduledEvent"), automation::kMethod, std::move(args)));
    e = ScheduledEvent{Text(out[0]), Int(out[1]), Text(out[2]), Text(out[3]), Int(out[4]), Bool(out[5])};
    return found;
  }
  bool IsScheduledEvent(std::string_view name) {
    return Bool(Invoke(IndexOf(kMembers, u"IsScheduledEvent"), automation::kMethod, {Text(name)}));
  }
  bool DeleteScheduledEvent(std::string_view name) {
    return Bool(Invoke(IndexOf(kMembers, u"DeleteScheduledEvent"), automation::kMethod, {Text(name)}));
  }
  // Fires every event of that caption now.
  bool Execute(std::string_view caption) { return Bool(Invoke(IndexOf(kMembers, u"Execute"), automation::kMethod, {Text(caption)})); }
  bool SetEnable(std::string_view name, bool on) {
    return Bool(Invoke(IndexOf(kMembers, u"SetEnable"), automation::kMethod, {Text(name), on}));
  }
  bool GetEnable(std::string_view name) { return Bool(Invoke(IndexOf(kMembers, u"GetEnable"), automation::kMethod, {Text(name)})); }
  int32_t NoOfEvents() { return Int(Invoke(IndexOf(kMembers, u"NoOfEvents"), automation::kPropertyGet)); }
  // The name of the event at `index` in the list's order; empty when there is none.
  std::string GetEventNo(int32_t index) {
    Variant name;
    const bool found =
        Bool(Invoke(IndexOf(kMembers, u"GetEventNo"), automation::kMethod, {index, Variant::ByRef(&name)}));
    return found ? Text(name) : std::string();
  }
  bool SetCaption(std::string_view name, std::string_view caption) {
    return Bool(Invoke(IndexOf(kMembers, u"SetCaption"), automation::kMethod, {Text(name), Text(caption)}));
  }
  std::string GetCaption(std::string_view name) {
    return Text(Invoke(IndexOf(kMembers, u"GetCaption"), automation::kMethod, {Text(name)}));
  }
  std::string ConfigXML() { return Text(Invoke(IndexOf(kMembers, u"ConfigXML"), automation::kPropertyGet)); }
  void SetConfigXML(std::string_view xml) { Invoke(IndexOf(kMembers, u"ConfigXML"), automation::kPropertyPut, {Text(xml)}); }
  // The commands the edit dialog offers, separated by ";".
  std::string Commands() { return Text(Invoke(IndexOf(kMembers, u"Commands"), automation::kPropertyGet)); }
  void SetCommands(std::string_view c) { Invoke(IndexOf(kMembers, u"Commands"), automation::kPropertyPut, {Text(c)}); }
  int32_t AxBorderStyle() { return Int(Invoke(IndexOf(kMembers, u"AxBorderStyle"), automation::kPropertyGet)); }
  void SetAxBorderStyle(int32_t s) { Invoke(IndexOf(kMembers, u"AxBorderStyle"), automation::kPropertyPut, {s}); }
  void SetVisibleButtons(bool on) { Invoke(IndexOf(kMembers, u"VisibleButtons"), automation::kPropertyPut, {on}); }
  void SetCloseButton(bool on) { Invoke(IndexOf(kMembers, u"CloseButton"), automation::kPropertyPut, {on}); }
  void AboutBox() { Invoke(IndexOf(kMembers, u"AboutBox"), automation::kMethod); }

  std::function<void(const std::string& name, const std::string& command)> OnScheduledEvent;
  std::function<void(int32_t id, const std::string& name, const std::string& description)> OnError;
  std::function<void(const std::string& name)> OnChangeEvent;
  std::function<void(const std::string& name)> OnAddedEvent;
  std::function<void(const std::string& name)> OnDeletedEvent;
};

}  // namespace qor::hosts
