// What the four controls QorRelay hosts (NetLink2, SerialLink, RouteGrid, TagDepot) carry alike, for
// hosts: the settings file and the section the control keeps its keys in, its about box, and the
// same five events with the same numbers; and what the two links of them (NetLink2, SerialLink)
// carry besides (THostedLinkX). TNetLink2X, TSerialLinkX, TRouteGrid and TTagDepot add each
// control's own members; their tables start with their base's.
#pragma once

#include "hosts/Control.h"

namespace qor::hosts {

class THostedX : public Control {
 public:
  static constexpr std::u16string_view kMembers[] = {u"IniFile", u"Root", u"AboutBox"};
  static constexpr EventName kEvents[] = {{1, u"OnPacketStart"}, {2, u"OnCommand"}, {3, u"OnValue"},
                                          {4, u"OnPacketEnd"},   {5, u"OnError"}};

  // The settings file (an ini file) and the section below which the control keeps its keys.
  std::string IniFile() { return Text(Invoke(IndexOf(kMembers, u"IniFile"), automation::kPropertyGet)); }
  void SetIniFile(std::string_view path) { Invoke(IndexOf(kMembers, u"IniFile"), automation::kPropertyPut, {Text(path)}); }
  std::string Root() { return Text(Invoke(IndexOf(kMembers, u"Root"), automation::kPropertyGet)); }
  void SetRoot(std::string_view root) { Invoke(IndexOf(kMembers, u"Root"), automation::kPropertyPut, {Text(root)}); }
  void AboutBox() { Invoke(IndexOf(kMembers, u"AboutBox"), automation::kMethod); }

  // A packet from the line or the net: OnPacketStart, OnCommand, OnValue for each name=value,
  // OnPacketEnd; the source is where it came from (empty for the serial line). Each control fires
  // those it has.
  std::function<void(const std::string& source)> OnPacketStart;
  std::function<void(const std::string& command)> OnCommand;
  std::function<void(const std::string& name, const std::string& value)> OnValue;
  std::function<void(const std::string& source)> OnPacketEnd;
  std::function<void(int32_t id, const std::string& error)> OnError;

 protected:
  // `members` and `events` start with this class's tables (Join).
  THostedX(const char* progId, std::span<const std::u16string_view> members, Encoding encoding)
      : Control(progId, members, kEvents, encoding) {
    Handle(IndexOf(kEvents, u"OnPacketStart"), [this](auto& a) { if (OnPacketStart) OnPacketStart(Text(Arg(a, 0))); });
    Handle(IndexOf(kEvents, u"OnCommand"), [this](auto& a) { if (OnCommand) OnCommand(Text(Arg(a, 0))); });
    Handle(IndexOf(kEvents, u"OnValue"), [this](auto& a) { if (OnValue) OnValue(Text(Arg(a, 0)), Text(Arg(a, 1))); });
    Handle(IndexOf(kEvents, u"OnPacketEnd"), [this](auto& a) { if (OnPacketEnd) OnPacketEnd(Text(Arg(a, 0))); });
    Handle(IndexOf(kEvents, u"OnError"), [this](auto& a) { if (OnError) OnError(Int(Arg(a, 0)), Text(Arg(a, 1))); });
  }
};

// The two links: texts framed with a separator (and a checksum) both ways, while active.
class THostedLinkX : public THostedX {
 public:
  static constexpr auto kMembers =
      Join(THostedX::kMembers, u"Activate", u"Active", u"Timeout", u"Separator", u"Checksum");

  // Active, the link carries texts both ways; inactive, it neither sends nor hears.
  void Activate(bool on) { Invoke(IndexOf(kMembers, u"Activate"), automation::kMethod, {on}); }
  bool Active() { return Bool(Invoke(IndexOf(kMembers, u"Active"), automation::kPropertyGet)); }
  // Seconds a frame (serial) or a text's acknowledgement (TCP/IP) may take; the separator byte
  // between a command and its values; whether frames carry a checksum.
  void SetTimeout(int32_t seconds) { Invoke(IndexOf(kMembers, u"Timeout"), automation::kPropertyPut, {seconds}); }
  void SetSeparator(int32_t separator) { Invoke(IndexOf(kMembers, u"Separator"), automation::kPropertyPut, {separator}); }
  void SetChecksum(bool on) { Invoke(IndexOf(kMembers, u"Checksum"), automation::kPropertyPut, {on}); }

 protected:
  using THostedX::THostedX;
};

}  // namespace qor::hosts
