// What the four controls QorRelay hosts share: reference counting, the interface table, events
// through one connection point, the window a host embeds, the about box, and the settings file
// with its root. Each control adds its dispatch table and its own behaviour.
//
#pragma once

#include <QPointer>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/automation/AnsiVariant.h"
#include "platform/automation/Dispatch.h"
#include "platform/resources/Resources.h"
#include "platform/ui/ControlWindow.h"
#include "router/hosted/HostedEvents.h"
#include "router/hosted/settings/SettingsFile.h"

class QWidget;

namespace qor::router {

using automation::AnsiTextOf;
using automation::AnsiVariant;
using automation::BStr;
using automation::DISPID;
using automation::HRESULT;
using automation::Variant;

class CHostedControl : public com::RefCounted,
                       public automation::IDispatch,
                       public automation::IEventSource,
                       public ui::IControlWindow {
 public:
  ~CHostedControl() override;

  // The settings file and the section the control keeps its keys in: `Root` itself for NetLink2
  // (QorRelay gives it the whole section), else Root + "." + the control's own name.
  const std::string& IniFile() const { return settings_.Path(); }
  void SetIniFile(const std::string& path);
  const std::string& Root() const { return root_; }
  void SetRoot(const std::string& root);
  SettingsFile& Settings() { return settings_; }

  void AboutBox();
  bool HasEventSinks() const { return events_.HasSinks(); }

  // IUnknown, IEventSource, IControlWindow
  HRESULT QueryInterface(const com::Guid& iid, void** out) override;
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  HRESULT Advise(automation::IDispatch* sink, uint32_t& cookie) override { return events_.Advise(sink, cookie); }
  HRESULT Unadvise(uint32_t cookie) override { return events_.Unadvise(cookie); }
  HRESULT GetEventName(DISPID id, BStr& name) override;
  QWidget* Window() override;

 protected:
  CHostedControl(const com::Guid& dispatchIid, platform::StringId aboutCaption);

  // Called after IniFile or Root changed (the file may also have changed under the same name).
  virtual void SettingsChanged() {}
  virtual QWidget* MakeWindow() = 0;
  // The window shows the control's state as it is now; called only while the window is visible.
  virtual void RefreshWindow() {}
  // The state changed: the window catches up within kRefreshDelay, at most that often, and only
  // while it is visible (and when it is shown again), so traffic costs no text layout at all in a
  // hidden window and little in a visible one.
  void RequestRefresh();
  static constexpr int kRefreshDelayMs = 100;

  void Fire(DISPID id, std::vector<Variant> args);
  void FireError(int32_t id, const std::string& text);

 private:
  const com::Guid& dispatchIid_;
  platform::StringId aboutCaption_;
  SettingsFile settings_;
  std::string root_;
  automation::ConnectionPoint events_;
  QPointer<QWidget> window_;
  QPointer<QObject> refresher_;
  bool refreshPending_ = false;
};

// A text of the user interface, in its language.
QString UiText(platform::StringId id);


}  // namespace qor::router
