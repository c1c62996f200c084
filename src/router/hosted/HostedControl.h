// What the four controls QorRelay hosts share: reference counting, the interface table, events
// through one connection point, the window a host embeds, the about box, and the settings file
// with its root. Each control adds its dispatch table and its own behaviour.
//
#pragma once

#include <QPointer>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/AnsiVariant.h"
#include "platform/automation/Dispatch.h"
#include "platform/resources/Resources.h"
#include "platform/text/AnsiText.h"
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

// The members the four controls share, with the same DISPIDs in each, registered in one place:
// every control's IniFile, Root and AboutBox, and the two links' Activate, Active, Timeout,
// Separator and Checksum. A control's own members take the other numbers.
enum HostedDispId : DISPID {
  DISPID_Hosted_IniFile = 1,
  DISPID_Hosted_Root = 2,
  DISPID_Hosted_AboutBox = 10,
  DISPID_Link_Activate = 5,
  DISPID_Link_Active = 6,
  DISPID_Link_Timeout = 7,
  DISPID_Link_Separator = 8,
  DISPID_Link_Checksum = 9,
};

template <class Control>
void AddHostedMembers(automation::DispatchTable<Control>& t) {
  using automation::DispCall;
  auto text = [](DispCall& c) { return platform::ToAnsi(c.Str(0)); };
  t.Property(
      DISPID_Hosted_IniFile, u"IniFile", {}, automation::VT_BSTR,
      [](Control& o, DispCall& c) { return c.Result() = AnsiVariant(o.IniFile()), automation::S_OK; },
      [text](Control& o, DispCall& c) { return o.SetIniFile(text(c)), automation::S_OK; });
  t.Property(
      DISPID_Hosted_Root, u"Root", {}, automation::VT_BSTR,
      [](Control& o, DispCall& c) { return c.Result() = AnsiVariant(o.Root()), automation::S_OK; },
      [text](Control& o, DispCall& c) { return o.SetRoot(text(c)), automation::S_OK; });
  t.Method(DISPID_Hosted_AboutBox, u"AboutBox", {},
           [](Control& o, DispCall&) { return o.AboutBox(), automation::S_OK; });
}

// The links' members. The time-out's meaning is the link's own: NetLink2's is the messenger's send
// time-out, where 0 would let a station that never answers hold its texts for good, so it starts
// at 1; SerialLink's is the frame time-out, where 0 is none, as on the serial control.
template <class Link>
void AddLinkMembers(automation::DispatchTable<Link>& t, int32_t shortestTimeout) {
  using automation::DispCall;
  using automation::E_INVALIDARG;
  using automation::S_OK;
  constexpr int32_t kLongestTimeout = 3600;
  t.Method(DISPID_Link_Activate, u"Activate", {automation::VT_BOOL},
           [](Link& o, DispCall& c) { return o.Activate(c.Bool(0)), S_OK; });
  t.Property(DISPID_Link_Active, u"Active", {}, automation::VT_BOOL,
             [](Link& o, DispCall& c) { return c.Result() = o.Active(), S_OK; });
  const BStr outOfRange = u"Timeout is " + platform::FromAnsi(std::to_string(shortestTimeout)) + u" to " +
                          platform::FromAnsi(std::to_string(kLongestTimeout)) + u" seconds";
  t.Property(
      DISPID_Link_Timeout, u"Timeout", {}, automation::VT_I4,
      [](Link& o, DispCall& c) { return c.Result() = o.Timeout(), S_OK; },
      [shortestTimeout, outOfRange](Link& o, DispCall& c) {
        if (c.I4(0) < shortestTimeout || c.I4(0) > kLongestTimeout) return c.error = outOfRange, E_INVALIDARG;
        return o.SetTimeout(c.I4(0)), S_OK;
      });
  t.Property(
      DISPID_Link_Separator, u"Separator", {}, automation::VT_I4,
      [](Link& o, DispCall& c) { return c.Result() = o.Separator(), S_OK; },
      [](Link& o, DispCall& c) {
        if (c.I4(0) < 1 || c.I4(0) > 255) return c.error = u"Separator is a character code 1 to 255", E_INVALIDARG;
        return o.SetSeparator(c.I4(0)), S_OK;
      });
  t.Property(
      DISPID_Link_Checksum, u"Checksum", {}, automation::VT_BOOL,
      [](Link& o, DispCall& c) { return c.Result() = o.Checksum(), S_OK; },
      [](Link& o, DispCall& c) { return o.SetChecksum(c.Bool(0)), S_OK; });
}

// A text of the user interface, in its language.
QString UiText(platform::StringId id);


}  // namespace qor::router
