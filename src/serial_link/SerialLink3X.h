// The serial link control TSerialLink3X: the serial command protocol on a serial port, with its
// modes, simulator and log pane, its settings document ConfigXML and the events it raises. The
// typed C++ API first; the dispatch interface ISerialLink3X and the event interface
// ISerialLink3XEvents over it. The protocol's rules live in SerialLinkCore, the line's in PortLink.
//
// Ownership: hosts hold the control by reference count (ComPtr). The control owns its facade (and
// with it its store), its port link, its log pane (a ChronicleNT3X it created) and its form, the
// window a host embeds (IControlWindow). A handler of any event may release the control: the
// control keeps itself alive until its own handler returns. Destruction empties and releases the
// store, gives the line its last 350 ms, flushes and closes the port, releases the log pane and
// deletes the form.
#pragma once

#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/Dispatch.h"
#include "platform/com/PropertyBag.h"
#include "platform/ui/ControlWindow.h"
#include "platform/ui/Prompts.h"
#include "serial_link/PortLink.h"

class QDialog;
class QObject;
class QWidget;

namespace qor::support {
class TLcsXInifile;
}

namespace qor::serial {

using automation::BStr;
using automation::DISPID;
using automation::HRESULT;
using automation::Variant;

class TLogPane;
class TSerialLink3Form;
class FormLink;

enum SerialLink3XDispId : DISPID {
  DISPID_PortOpen = 0x1,
  DISPID_Mode = 0x2,
  DISPID_AxBorderStyle = 0x4,
  DISPID_ConfigXML = 0x10,
  DISPID_Timeout = 0x11,
  DISPID_Checksum = 0x13,
  DISPID_Send = 0x15,
  DISPID_SetPortNo = 0x16,
  DISPID_GetPortNo = 0x17,
  DISPID_SetPortParametres = 0x18,
  DISPID_GetPortParametres = 0x19,
  DISPID_Separator = 0x1a,
  DISPID_AboutBox = 0x1b,
};

enum SerialLink3XEventId : DISPID {
  EVENT_OnActivate = 0x1,
  EVENT_OnConfigureChange = 0x2,
  EVENT_OnValue = 0x4,
  EVENT_OnCommand = 0x8,
  EVENT_OnError = 0x9,
  EVENT_OnPacketStart = 0xa,
  EVENT_OnPacketEnd = 0xc,
};

// Events for C++ hosts (automation hosts get the same through the connection point). Override what
// you need.
class ISerialLink3XEvents {
 public:
  virtual ~ISerialLink3XEvents() = default;
  virtual void OnActivate() {}
  virtual void OnConfigureChange() {}
  virtual void OnValue(const std::string& /*name*/, const std::string& /*value*/) {}
  virtual void OnCommand(const std::string& /*command*/) {}
  virtual void OnError(int32_t /*id*/, const std::string& /*error*/) {}
  virtual void OnPacketStart() {}
  virtual void OnPacketEnd() {}
};

class TSerialLink3X final : public com::RefCounted,
                            public automation::IDispatch,
                            public automation::IEventSource,
                            public ui::IControlWindow,
                            private ILinkEvents {
 public:
  static constexpr int32_t kDefaultTimeoutSeconds = 20;
  // The timer's interval is milliseconds in 32 bits: the longest timeout that fits.
  static constexpr int32_t kMaxTimeoutSeconds = 2147483;

  // Creates the form, the log pane and the facade with its store; throws std::runtime_error (or
  // support::ELcsError) when there is no QApplication, or the log pane or the store class cannot be
  // created.
  TSerialLink3X();
  ~TSerialLink3X() override;

  // Properties.
  bool PortOpen() const { return link_->PortOpen(); }
  int32_t Mode() const { return static_cast<int32_t>(link_->Mode()); }
  void SetMode(int32_t mode);
  int32_t AxBorderStyle() const { return borderStyle_; }
  void SetAxBorderStyle(int32_t style);
  std::string ConfigXML();
  void SetConfigXML(const std::string& document);
  int32_t Timeout() const;
  // 0 to kMaxTimeoutSeconds; throws std::invalid_argument otherwise.
  void SetTimeout(int32_t seconds);
  bool Checksum() const { return link_->Core().Checksum(); }
  void SetChecksum(bool on) { link_->Core().SetChecksum(on); }
  uint8_t Separator() const { return static_cast<uint8_t>(link_->Core().Separator()); }
  void SetSeparator(uint8_t separator);

  // Methods. Send answers false (with the port's reason) only for a write failure that is not
  // reported through OnError.
  SendResult Send(const std::u16string& command);
  void SetPortNo(int32_t portNo);
  int32_t GetPortNo() const { return link_->PortNo(); }
  void SetPortParametres(const std::string& parametres);
  const std::string& GetPortParametres() const { return link_->PortParametres(); }
  void AboutBox();

  // Persistence. The stream holds ConfigXML, Timeout, Separator and Checksum; the bag AxBorderStyle,
  // ConfigXML, Timeout, Checksum, Separator and Mode. Loading sets them in that order.
  void Exchange(com::PropertyExchange& px);
  void Load(const com::PropertyBag& bag);
  void Save(com::PropertyBag& bag);
  void Load(com::PropertyStream& stream);
  void Save(com::PropertyStream& stream);

  // The form a host embeds (IControlWindow); made anew should a host have destroyed it.
  QWidget* Window() override;
  TSerialLink3Form& Form();
  void SetEventSink(ISerialLink3XEvents* sink) { sink_ = sink; }
  // Questions to a person; null: Qt's dialogs over the form.
  void SetPrompts(ui::IPrompts* prompts) { prompts_ = prompts; }
  // How modal dialogs run (default: QDialog::exec); tests answer them.
  void SetDialogRunner(std::function<int(QDialog&)> runner) { runDialog_ = std::move(runner); }
  // The line's last moments at destruction (350 ms; tests shorten it).
  void SetShutdownWait(std::chrono::milliseconds wait) { shutdownWait_ = wait; }

  PortLink& Link() { return *link_; }
  TLogPane& LogPane() { return *pane_; }
  const std::string& LogFileName() const { return logFileName_; }
  bool ConfigurationLoaded() const { return configLoaded_; }
  std::vector<std::string> SimulatorHistory() const;

  // IUnknown, IDispatch, IEventSource
  HRESULT QueryInterface(const com::Guid& iid, void** out) override;
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  HRESULT GetIDOfName(std::u16string_view name, DISPID& id) override;
  HRESULT Invoke(DISPID id, automation::InvokeKind kind, std::vector<Variant>& args, Variant* result,
                 BStr* errorText) override;
  HRESULT Advise(automation::IDispatch* sink, uint32_t& cookie) override { return events_.Advise(sink, cookie); }
  HRESULT Unadvise(uint32_t cookie) override { return events_.Unadvise(cookie); }
  HRESULT GetEventName(DISPID id, BStr& name) override;

 private:
  friend class FormLink;

  // ILinkEvents: the core's events, raised to the host.
  bool HostConnected() const override { return sink_ || events_.HasSinks(); }
  void OnPacketStart() override;
  void OnCommand(std::string_view command) override;
  void OnValue(std::string_view name, std::string_view value) override;
  void OnPacketEnd() override;
  void OnError(LinkError id, std::string_view error) override;
  void OnConfigureChange() override;

  // The form.
  void BuildForm();
  void ConnectForm();
  void ShowPortState();
  void ShowProtocol();
  void ShowMode();
  // The mode as chosen in ModeComboBox: a different one gives the change signal.
  void ChooseMode(int index);
  void ChoosePortNo(int index);
  void DisplaySwitchChanged();
  void RawChanged(bool on);
  void ShowSimulatorChanged(bool on);
  void LogCheckBoxChanged(bool on);
  void BrowseLogFile();
  void SimulatorSend();
  void AddToHistory(const QString& text);
  ui::IPrompts& Prompts();
  int RunDialog(QDialog& dialog);

  // The settings document.
  void TakeInSettings();
  void ApplyConfiguration();
  void ReportConfigurationError(const std::string& message);

  // Keeps the control alive across a handler Qt called, and turns a failure into error 9.
  void Guarded(const std::function<void()>& handler);
  void RaiseSimple(DISPID id, void (ISerialLink3XEvents::*member)());

  std::unique_ptr<TLogPane> pane_;
  std::unique_ptr<PortLink> link_;
  std::unique_ptr<support::TLcsXInifile> ini_;
  QPointer<TSerialLink3Form> form_;
  // The context of every connection and of the posted applies: deleting it cuts them all.
  std::unique_ptr<FormLink> formLink_;
  int32_t borderStyle_ = 0;
  bool configLoaded_ = false;
  bool constructed_ = false;
  bool destroying_ = false;
  // What the form shows that the core and the link do not keep, so a new form shows it again.
  bool logChecked_ = false;     // "Write log to file:"
  bool showSimulator_ = false;  // "Show simulator"
  std::vector<std::string> history_;
  std::string logFileName_;
  std::chrono::milliseconds shutdownWait_ = PortLink::kShutdownWait;
  ui::IPrompts* prompts_ = nullptr;
  std::unique_ptr<ui::IPrompts> qtPrompts_;
  std::function<int(QDialog&)> runDialog_;
  ISerialLink3XEvents* sink_ = nullptr;
  automation::ConnectionPoint events_;
};

}  // namespace qor::serial
