// The host side of the four controls: typed wrappers a program uses to create a control by its
// ProgID, call it through its dispatch interface and hear its events as functions, as QorRelay
// does. Calls that fail throw std::runtime_error with the control's reason.
//
// Ownership: a wrapper holds the one reference to its control; the control's window (Window())
// belongs to the control and goes with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/ui/ControlWindow.h"

class QWidget;

namespace qor::router {

class THostedX {
 public:
  THostedX(const THostedX&) = delete;
  THostedX& operator=(const THostedX&) = delete;
  virtual ~THostedX();

  void SetIniFile(const std::string& path);
  std::string IniFile();
  void SetRoot(const std::string& root);
  std::string Root();
  QWidget* Window();
  void AboutBox();
  automation::IDispatch& Control() { return *control_.Get(); }

  // Events; the packet events of the serial link carry an empty source.
  std::function<void(const std::string& source)> OnPacketStart;
  std::function<void(const std::string& command)> OnCommand;
  std::function<void(const std::string& name, const std::string& value)> OnValue;
  std::function<void(const std::string& source)> OnPacketEnd;
  std::function<void(int32_t id, const std::string& error)> OnError;

 protected:
  explicit THostedX(const char* progId);
  automation::Variant Call(const char16_t* name, automation::InvokeKind kind, std::vector<automation::Variant> args);
  std::string CallText(const char16_t* name, automation::InvokeKind kind, std::vector<automation::Variant> args);
  bool CallBool(const char16_t* name, automation::InvokeKind kind, std::vector<automation::Variant> args);
  int32_t CallInt(const char16_t* name, automation::InvokeKind kind, std::vector<automation::Variant> args);

 private:
  void Event(automation::DISPID id, std::vector<automation::Variant>& args);

  std::string progId_;
  com::ComPtr<automation::IDispatch> control_;
  com::ComPtr<ui::IControlWindow> window_;
  com::ComPtr<automation::IEventSource> events_;
  com::ComPtr<automation::CallbackSink> sink_;
  uint32_t cookie_ = 0;
  std::unordered_map<const char16_t*, automation::DISPID> ids_;
};

class TNetLink2X final : public THostedX {
 public:
  static constexpr const char* kProgId = "QorRelay.NetLink2.1";
  TNetLink2X() : THostedX(kProgId) {}
  void Send(const std::string& text);
  std::string RemoteAddress();
  std::string LocalAddress();
  void Activate(bool on);
  bool Active();
  bool Listening();
  void SetTimeout(int32_t seconds);
  void SetSeparator(int32_t separator);
  void SetChecksum(bool on);
  std::string ListenAddress();
  bool MayAnswer(const std::string& address);
  int32_t LongestQueue();
  // What the link counted, as LinkStatistics::Encode writes it.
  std::string Statistics();
};

class TSerialLinkX final : public THostedX {
 public:
  static constexpr const char* kProgId = "QorRelay.SerialLink.1";
  TSerialLinkX() : THostedX(kProgId) {}
  // Empty when the text went, else why not.
  std::string Send(const std::string& text);
  void Activate(bool on);
  bool Active();
  bool PortOpen();
  std::string Line();
  // What the line counted, as LinkStatistics::Encode writes it.
  std::string Statistics();
  void SetTimeout(int32_t seconds);
  void SetSeparator(int32_t separator);
  void SetChecksum(bool on);
};

class TRouteGrid final : public THostedX {
 public:
  static constexpr const char* kProgId = "QorRelay.RouteGrid.1";
  TRouteGrid() : THostedX(kProgId) {}
  bool Lookup(const std::string& key, std::string& destination);
  int32_t Count();
  // The problem that kept the table from the file, empty when saved.
  std::string AddRoute(const std::string& key, const std::string& destination);
};

class TTagDepot final : public THostedX {
 public:
  static constexpr const char* kProgId = "QorRelay.TagDepot.1";
  TTagDepot() : THostedX(kProgId) {}
  std::string ReadString(const std::string& key, const std::string& fallback);
  bool WriteString(const std::string& key, const std::string& value);
  bool ReadBool(const std::string& key, bool fallback);
  bool WriteBool(const std::string& key, bool value);
  int32_t ReadInteger(const std::string& key, int32_t fallback);
  bool WriteInteger(const std::string& key, int32_t value);
  bool Exists(const std::string& key);
  bool Prepare(const std::string& what);
};

}  // namespace qor::router
