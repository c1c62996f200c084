// What both event log controls carry under the same names and DISPIDs, for hosts: adding events and
// reading them back, the view's captions, font, colour and filters, the log file, and the event
// raised for every event added. TChronicleNT3 (ChronicleNT3X) and TChronicleX (the older ChronicleX)
// add each control's own members to these; their tables start with this one's.
#pragma once

#include "hosts/Control.h"

namespace qor::hosts {

class EventLog : public Control {
 public:
  static constexpr std::u16string_view kMembers[] = {
      u"AxBorderStyle", u"MaxNoOfEvents", u"AboutBox",     u"Clear",         u"Add",         u"FilterSender",
      u"GetEventLogValues", u"Level",     u"Description",  u"Sender",        u"When",        u"LogFile",
      u"Logging",       u"LogFileRead",   u"LogFileNumEvents", u"TimeCaption", u"SenderCaption", u"EventCaption",
      u"FontName",      u"BackColor",     u"FilterLevel"};
  static constexpr EventName kEvents[] = {{0x04, u"OnAddEvent"}};
  // Levels of an event.
  enum Levels : int32_t { elAlarm = -1, elWarning = 0, elInfo1 = 1, elInfo2 = 2, elInfo3 = 3 };
  struct Event {
    int32_t level;
    double when;  // automation DATE: days since 1899-12-30, local time
    std::string sender, description;
  };

  // Adds an event (sender and description on one line each); the number of events in memory.
  int32_t Add(int32_t level, std::string_view sender, std::string_view description) {
    return Int(Invoke(IndexOf(kMembers, u"Add"), automation::kMethod, {level, Text(sender), Text(description)}));
  }
  void Clear() { Invoke(IndexOf(kMembers, u"Clear"), automation::kMethod); }
  // The events in memory, oldest first.
  std::vector<Event> Events() {
    const int32_t n = Int(Invoke(IndexOf(kMembers, u"GetEventLogValues"), automation::kMethod));
    auto column = [&](std::size_t member) { return Invoke(member, automation::kPropertyGet); };
    Variant levels = column(IndexOf(kMembers, u"Level")), when = column(IndexOf(kMembers, u"When"));
    std::vector<std::string> senders = Texts(column(IndexOf(kMembers, u"Sender")));
    std::vector<std::string> descriptions = Texts(column(IndexOf(kMembers, u"Description")));
    std::vector<Event> events;
    const automation::SafeArray* l = levels.Array();
    const automation::SafeArray* w = when.Array();
    for (int32_t i = 0; i < n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (!l || !w || k >= l->items.size() || k >= w->items.size() || k >= senders.size() || k >= descriptions.size())
        break;
      events.push_back(Event{Int(l->items[k]), Real(w->items[k]), senders[k], descriptions[k]});
    }
    return events;
  }

  int32_t AxBorderStyle() { return Int(Invoke(IndexOf(kMembers, u"AxBorderStyle"), automation::kPropertyGet)); }
  void SetAxBorderStyle(int32_t s) { Invoke(IndexOf(kMembers, u"AxBorderStyle"), automation::kPropertyPut, {s}); }
  int32_t MaxNoOfEvents() { return Int(Invoke(IndexOf(kMembers, u"MaxNoOfEvents"), automation::kPropertyGet)); }
  void SetMaxNoOfEvents(int32_t n) { Invoke(IndexOf(kMembers, u"MaxNoOfEvents"), automation::kPropertyPut, {n}); }
  // Only events of this sender are shown; empty shows all.
  std::string FilterSender() { return Text(Invoke(IndexOf(kMembers, u"FilterSender"), automation::kPropertyGet)); }
  void SetFilterSender(std::string_view s) { Invoke(IndexOf(kMembers, u"FilterSender"), automation::kPropertyPut, {Text(s)}); }
  // Only events of these levels are shown.
  void SetFilterLevel(const std::vector<int32_t>& levels) {
    std::vector<Variant> items(levels.begin(), levels.end());
    Invoke(IndexOf(kMembers, u"FilterLevel"), automation::kPropertyPut,
           {Variant(automation::SafeArray::Of(automation::VT_I4, std::move(items)))});
  }
  // With Logging on, every shown event is appended to LogFile.
  std::string LogFile() { return Text(Invoke(IndexOf(kMembers, u"LogFile"), automation::kPropertyGet)); }
  void SetLogFile(std::string_view path) { Invoke(IndexOf(kMembers, u"LogFile"), automation::kPropertyPut, {Text(path)}); }
  bool Logging() { return Bool(Invoke(IndexOf(kMembers, u"Logging"), automation::kPropertyGet)); }
  void SetLogging(bool on) { Invoke(IndexOf(kMembers, u"Logging"), automation::kPropertyPut, {on}); }
  // Reads the newest `count` events of the log file into the view; how many it read.
  int32_t LogFileRead(int32_t count) { return Int(Invoke(IndexOf(kMembers, u"LogFileRead"), automation::kMethod, {count})); }
  // The number of events in a log file.
  int32_t LogFileNumEvents(std::string_view path) {
    return Int(Invoke(IndexOf(kMembers, u"LogFileNumEvents"), automation::kMethod, {Text(path)}));
  }
  // The view's column captions, its font and its background (an OLE colour: a system colour has the
  // top bit set).
  void SetTimeCaption(std::string_view c) { Invoke(IndexOf(kMembers, u"TimeCaption"), automation::kPropertyPut, {Text(c)}); }
  void SetSenderCaption(std::string_view c) { Invoke(IndexOf(kMembers, u"SenderCaption"), automation::kPropertyPut, {Text(c)}); }
  void SetEventCaption(std::string_view c) { Invoke(IndexOf(kMembers, u"EventCaption"), automation::kPropertyPut, {Text(c)}); }
  void SetFontName(std::string_view name) { Invoke(IndexOf(kMembers, u"FontName"), automation::kPropertyPut, {Text(name)}); }
  void SetBackColor(uint32_t color) {
    Invoke(IndexOf(kMembers, u"BackColor"), automation::kPropertyPut, {static_cast<int32_t>(color)});
  }
  void AboutBox() { Invoke(IndexOf(kMembers, u"AboutBox"), automation::kMethod); }

  std::function<void(const Event& event)> OnAddEvent;

 protected:
  // `members` and `events` start with this class's tables (Join).
  EventLog(const char* progId, std::span<const std::u16string_view> members, std::span<const EventName> events,
           Encoding encoding)
      : Control(progId, members, events, encoding) {
    Handle(IndexOf(kEvents, u"OnAddEvent"), [this](auto& a) {
      if (OnAddEvent) OnAddEvent(Event{Int(Arg(a, 0)), Real(Arg(a, 1)), Text(Arg(a, 2)), Text(Arg(a, 3))});
    });
  }
};

}  // namespace qor::hosts
