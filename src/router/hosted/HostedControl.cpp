/*
 * Implements what the hosted controls share. Setting the settings file or the root always ends in
 * SettingsChanged. The window is made on its first request; it is refreshed when shown, or a delay
 * after RequestRefresh while it is visible. Interfaces come from one table, and events reach the
 * connection point only when a sink is advised. The settings file's own problems go to hosts as
 * OnError with kSettingsError.
 */
#include "router/hosted/HostedControl.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <span>

#include "hosts/THostedX.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/QtText.h"
#include "support/AboutFrame.h"

namespace qor::router {

using namespace automation;

QString UiText(platform::StringId id) { return ui::FromCodePage(platform::LoadString(id)); }


CHostedControl::CHostedControl(const com::Guid& dispatchIid, platform::StringId aboutCaption)
    : dispatchIid_(dispatchIid), aboutCaption_(aboutCaption) {
  settings_.onError = [this](const std::string& text) { FireError(kSettingsError, text); };
}

// window_ is a QPointer, so it reads null once the window is already destroyed, and deleting null
// does nothing.
CHostedControl::~CHostedControl() { delete window_.data(); }

void CHostedControl::SetIniFile(const std::string& path) {
  settings_.SetPath(path);
  SettingsChanged();
}

void CHostedControl::SetRoot(const std::string& root) {
  root_ = root;
  SettingsChanged();
}

void CHostedControl::AboutBox() {
  // Without a QApplication no modal box can be shown, so the call then does nothing.
  if (!qobject_cast<QApplication*>(QApplication::instance())) return;
  support::TAboutBox box(window_, UiText(aboutCaption_), new support::TFrameAbout);
  box.exec();
}

namespace {

// Refreshes a control's window when it is shown.
class ShowWatcher : public QObject {
 public:
  ShowWatcher(QWidget* window, std::function<void()> onShow) : QObject(window), onShow_(std::move(onShow)) {
    window->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show) onShow_();
    return false;
  }

 private:
  std::function<void()> onShow_;
};

}  // namespace

QWidget* CHostedControl::Window() {
  if (!window_) {
    window_ = MakeWindow();
    // The watcher is the window's child and goes with it, and refresher_ then reads null.
    refresher_ = new ShowWatcher(window_, [this] { RefreshWindow(); });
  }
  return window_;
}

void CHostedControl::RequestRefresh() {
  // refreshPending_ merges requests: the first arms one timer and later ones are dropped until it
  // fires, so 50 changes within 100 ms cost a single refresh.
  if (!window_ || refreshPending_) return;
  refreshPending_ = true;
  // The watcher is the timer's context, so the callback does not run if the watcher is destroyed
  // first.
  QTimer::singleShot(kRefreshDelayMs, refresher_.data(), [this] {
    refreshPending_ = false;
    // A hidden window is skipped here; ShowWatcher refreshes it when it is shown again.
    if (window_ && window_->isVisible()) RefreshWindow();
  });
}

HRESULT CHostedControl::QueryInterface(const com::Guid& iid, void** out) {
  // IUnknown, IDispatch and the control's own dispatch IID all resolve to the same IDispatch base.
  auto* dispatch = static_cast<IDispatch*>(this);
  return com::QueryInterfaceFrom(*this, iid, out,
                                 {{com::IID_IUnknown, dispatch},
                                  {com::IID_IDispatch, dispatch},
                                  {dispatchIid_, dispatch},
                                  {com::IID_IEventSource, static_cast<IEventSource*>(this)},
                                  {com::IID_IControlWindow, static_cast<ui::IControlWindow*>(this)}});
}

// The events' names are the hosts' table (THostedX), so a control and its wrapper cannot name an
// event differently; the numbers the controls fire by are checked against it here.
constexpr std::span<const hosts::EventName> kEventNames = hosts::THostedX::kEvents;
// The table holds five events. Each assert fails the build if the hosts' table gives an event name
// a number other than the one in HostedEvents.h.
static_assert(kEventNames.size() == 5);
static_assert(kEventNames[hosts::IndexOf(kEventNames, u"OnPacketStart")].id == EVENT_OnPacketStart);
static_assert(kEventNames[hosts::IndexOf(kEventNames, u"OnCommand")].id == EVENT_OnCommand);
static_assert(kEventNames[hosts::IndexOf(kEventNames, u"OnValue")].id == EVENT_OnValue);
static_assert(kEventNames[hosts::IndexOf(kEventNames, u"OnPacketEnd")].id == EVENT_OnPacketEnd);
static_assert(kEventNames[hosts::IndexOf(kEventNames, u"OnError")].id == EVENT_OnError);

HRESULT CHostedControl::GetEventName(DISPID id, BStr& name) {
  for (const hosts::EventName& e : kEventNames)
    if (e.id == id) return name = e.name, S_OK;
  return DISP_E_MEMBERNOTFOUND;
}

void CHostedControl::Fire(DISPID id, std::vector<Variant> args) {
  if (events_.HasSinks()) events_.Fire(id, args);
}

void CHostedControl::FireError(int32_t id, const std::string& text) {
  Fire(EVENT_OnError, {Variant(id), AnsiVariant(text)});
}

}  // namespace qor::router
