// The two controls the test program hosts, created through the component model by their ProgIDs
// and driven through their dispatch interfaces, as any host drives them: the messenger (CPostrider)
// with its four events heard through the connection point, and the event log ChronicleX
// (CChronicleX). Each gives its window to embed through IControlWindow.
//
// Ownership: a wrapper holds the one reference to its control; destroying the wrapper disconnects
// its events and releases the control, which deletes its window (taking it out of the host's
// layout). A host destroys its wrappers before its own window goes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "messenger_test/TPostriderRules.h"
#include "platform/automation/Dispatch.h"
#include "platform/ui/ControlWindow.h"

class QWidget;

namespace qor::tpostrider {

// Members by name, a failure as std::runtime_error with the control's message.
class DispatchClient {
 public:
  // Throws std::runtime_error saying why when the class cannot be created or has no window.
  explicit DispatchClient(const char* progId);
  virtual ~DispatchClient();
  DispatchClient(const DispatchClient&) = delete;
  DispatchClient& operator=(const DispatchClient&) = delete;

  automation::Variant Get(const char16_t* name);
  void Put(const char16_t* name, automation::Variant value);
  automation::Variant Call(const char16_t* name, std::vector<automation::Variant> args = {});
  QWidget* Window();
  automation::IDispatch& Control() { return *control_.Get(); }

 protected:
  // Events of the control's connection point reach `handler` until the client goes.
  void Listen(std::function<void(automation::DISPID, std::vector<automation::Variant>&)> handler);

 private:
  automation::Variant Invoke(const char16_t* name, automation::InvokeKind kind, std::vector<automation::Variant> args);

  std::string progId_;
  com::ComPtr<automation::IDispatch> control_;
  com::ComPtr<ui::IControlWindow> window_;
  com::ComPtr<automation::IEventSource> events_;
  com::ComPtr<automation::CallbackSink> sink_;
  uint32_t cookie_ = 0;
};

class CPostrider final : public DispatchClient {
 public:
  static constexpr const char* kProgId = "POSTRIDER.PostriderCtrl.1";
  CPostrider();

  std::string LocalComputerAndPortName();
  void SetLocalComputerAndPortName(const std::string& address);
  std::string RemoteComputerAndPortName();
  void SetRemoteComputerAndPortName(const std::string& address);
  int32_t SendTimeout();
  void SetSendTimeout(int32_t seconds);
  int32_t QueueSizeThreshold();
  void SetQueueSizeThreshold(int32_t count);
  bool CanReceive();
  int32_t GetQueueSize(const std::string& computerAndPort);
  int32_t Send(const std::string& command);
  void AboutBox();

  // The events; a handler may call back into the control.
  std::function<void(const std::string& from, const std::string& command)> onReceive;
  std::function<void(int32_t id, int32_t msQueue, int32_t msNet)> onMessageAck;
  std::function<void(int32_t id, int32_t msQueue, int32_t msNet)> onMessageError;
  std::function<void(const std::string& computerAndPort, int32_t queueSize)> onQueueSize;
};

class CChronicleX final : public DispatchClient {
 public:
  static constexpr const char* kProgId = "ChronicleActiveX.ChronicleX.1";
  CChronicleX();

  void Add(const LogEntry& entry);
  void Clear();
  // The events in memory, oldest first.
  std::vector<LogEntry> Events();
};

}  // namespace qor::tpostrider
