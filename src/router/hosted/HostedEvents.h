// The events of the four hosted controls and the numbers their OnError carries, in one place for
// the controls and their hosts: the same numbers in every control (a control fires the ones it
// has): 1 OnPacketStart(Source), 2 OnCommand(Command), 3 OnValue(Name, Value), 4 OnPacketEnd(Source),
// 5 OnError(Id, Error).
#pragma once

#include <cstdint>

#include "platform/automation/Dispatch.h"

namespace qor::router {

enum HostedEventId : automation::DISPID {
  EVENT_OnPacketStart = 1,
  EVENT_OnCommand = 2,
  EVENT_OnValue = 3,
  EVENT_OnPacketEnd = 4,
  EVENT_OnError = 5,
};

// OnError's numbers. The router's rule keys on the communication error (a text not delivered, a
// link not listening, a queue growing, a peer refused): the one number a host must not restate.
constexpr int32_t kLinkCommunication = 7;
constexpr int32_t kLinkChecksum = 8;  // NetLink2: a text whose checksum does not add up
// The settings problem every control reports with OnError: not one of the line's numbers.
constexpr int32_t kSettingsError = 9;
// What SerialLink says about its line, once per change (OnError, beside the line's own numbers):
// news (opened, back) and trouble (cannot open, lost, a frame refused, checksum errors, a text not
// sent). QorRelay logs them with the sender "RS-232", at level 1 and 0.
constexpr int32_t kLineNews = 20;
constexpr int32_t kLineTrouble = 21;
// RouteGrid: its table was edited (OnError, a notice like the line's news), the text the way the
// edit came: kEditedInTheWindow (its page) or kEditedByAutomation (AddRoute, RemoveRoute).
constexpr int32_t kTableEdited = 22;
inline constexpr const char* kEditedInTheWindow = "window";
inline constexpr const char* kEditedByAutomation = "automation";

}  // namespace qor::router
