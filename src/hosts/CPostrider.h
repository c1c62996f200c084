// The messenger control (Postrider) for hosts: sending commands to computer:port addresses over TCP,
// listening, and the events of messages received, acknowledged or failed.
#pragma once

#include "hosts/Control.h"

namespace qor::hosts {

class CPostrider final : public Control {
 public:
  static constexpr const char* kProgId = "POSTRIDER.PostriderCtrl.1";
  static constexpr std::u16string_view kMembers[] = {
      u"SendTimeout", u"QueueSizeThreshold", u"LocalComputerAndPortName", u"RemoteComputerAndPortName",
      u"AboutBox",    u"CanReceive",         u"GetQueueSize",             u"Send"};
  static constexpr EventName kEvents[] = {
      {1, u"Receive"}, {2, u"MessageAck"}, {3, u"MessageError"}, {4, u"QueueSize"}};

  explicit CPostrider(Encoding encoding = Encoding::Utf8) : Control(kProgId, kMembers, kEvents, encoding) {
    Handle(IndexOf(kEvents, u"Receive"), [this](auto& a) { if (OnReceive) OnReceive(Text(Arg(a, 0)), Text(Arg(a, 1))); });
    Handle(IndexOf(kEvents, u"MessageAck"), [this](auto& a) {
      if (OnMessageAck) OnMessageAck(Int(Arg(a, 0)), Int(Arg(a, 1)), Int(Arg(a, 2)));
    });
    Handle(IndexOf(kEvents, u"MessageError"), [this](auto& a) {
      if (OnMessageError) OnMessageError(Int(Arg(a, 0)), Int(Arg(a, 1)), Int(Arg(a, 2)));
    });
    Handle(IndexOf(kEvents, u"QueueSize"), [this](auto& a) { if (OnQueueSize) OnQueueSize(Text(Arg(a, 0)), Int(Arg(a, 1))); });
  }

  // Seconds a message may wait for its acknowledgement; 0 is no time-out.
  int32_t SendTimeout() { return Int(Invoke(IndexOf(kMembers, u"SendTimeout"), automation::kPropertyGet)); }
  void SetSendTimeout(int32_t s) { Invoke(IndexOf(kMembers, u"SendTimeout"), automation::kPropertyPut, {s}); }
  int32_t QueueSizeThreshold() { return Int(Invoke(IndexOf(kMembers, u"QueueSizeThreshold"), automation::kPropertyGet)); }
  void SetQueueSizeThreshold(int32_t n) { Invoke(IndexOf(kMembers, u"QueueSizeThreshold"), automation::kPropertyPut, {n}); }
  // The listening port (":5000") and the sender of messages queued afterwards.
  std::string LocalComputerAndPortName() {
    return Text(Invoke(IndexOf(kMembers, u"LocalComputerAndPortName"), automation::kPropertyGet));
  }
  void SetLocalComputerAndPortName(std::string_view a) {
    Invoke(IndexOf(kMembers, u"LocalComputerAndPortName"), automation::kPropertyPut, {Text(a)});
  }
  // Where Send sends ("computer:port").
  std::string RemoteComputerAndPortName() {
    return Text(Invoke(IndexOf(kMembers, u"RemoteComputerAndPortName"), automation::kPropertyGet));
  }
  void SetRemoteComputerAndPortName(std::string_view a) {
    Invoke(IndexOf(kMembers, u"RemoteComputerAndPortName"), automation::kPropertyPut, {Text(a)});
  }
  bool CanReceive() { return Bool(Invoke(IndexOf(kMembers, u"CanReceive"), automation::kMethod)); }
  int32_t GetQueueSize(std::string_view computerAndPort) {
    return Int(Invoke(IndexOf(kMembers, u"GetQueueSize"), automation::kMethod, {Text(computerAndPort)}));
  }
  // Queues the command; its id, which MessageAck or MessageError names later.
  int32_t Send(std::string_view command) { return Int(Invoke(IndexOf(kMembers, u"Send"), automation::kMethod, {Text(command)})); }
  void AboutBox() { Invoke(IndexOf(kMembers, u"AboutBox"), automation::kMethod); }

  std::function<void(const std::string& from, const std::string& command)> OnReceive;
  std::function<void(int32_t id, int32_t msQueue, int32_t msNet)> OnMessageAck;
  std::function<void(int32_t id, int32_t msQueue, int32_t msNet)> OnMessageError;
  std::function<void(const std::string& computerAndPort, int32_t queueSize)> OnQueueSize;
};

}  // namespace qor::hosts
