/*
 * Carries the part both event log controls share, using the event list frame the control owns
 * through list_. Window() builds a TChronicleForm around that frame only on demand; the form just
 * borrows it and hands it back before Qt deletes its children, so a later Window() wraps the same
 * frame with its events and settings intact. Add, Fire and ReportScope each hold a reference while
 * outside code runs, because a sink or handler may drop the host's last one. Appearance members
 * forward to the frame, converting texts between the code page and QString.
 */
#include "event_log/EventLogControl.h"

#include <QCoreApplication>
#include <QDialog>
#include <QVBoxLayout>

#include "platform/com/Identifiers.h"
#include "platform/ui/QtText.h"

namespace qor::eventlog {

using namespace automation;

namespace {
}  // namespace

// Adding the frame to the layout reparents it into the form, and zero margins let it fill the area
// inside the border.
TChronicleForm::TChronicleForm(TEventListView& list, int32_t borderStyle) : list_(&list) {
  setObjectName("Form");
  resize(480, 240);
  ui::SetActiveFormBorder(*this, borderStyle);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(&list);
  list.show();
}

// list_ is a QPointer and reads null once the frame is gone; the parent check leaves alone a frame
// that already sits elsewhere.
TChronicleForm::~TChronicleForm() {
  // Before QWidget's destructor deletes the children: the frame belongs to the control.
  if (list_ && list_->parent() == this) list_->setParent(nullptr);
}

// The frame starts without a parent, and it only gets one when a form is made.
TEventLogControl::TEventLogControl(EventListOptions options, int32_t borderStyle, const com::Guid& dispatchIid)
    : list_(std::make_unique<TEventListView>(nullptr, std::move(options))),
      dispatchIid_(dispatchIid),
      borderStyle_(borderStyle) {
  // The default size is set before the change hook is installed, so it does not reach ListChanged.
  list_->SetFontSize(kDefaultFontSize);
  list_->SetOnChange([this](EventListSetting s) { ListChanged(s); });
}

TEventLogControl::~TEventLogControl() {
  // The form's destructor unparents the frame; deleting the form after list_.reset() would have Qt
  // delete the frame a second time.
  delete form_.data();  // gives the frame back first
  list_.reset();
}

QWidget* TEventLogControl::Window() {
  // form_ turns null when a host destroys the form, so the next call builds a new one and
  // FormCreated runs again.
  if (!form_) {
    form_ = new TChronicleForm(*list_, borderStyle_);
    FormCreated(*form_);
  }
  return form_;
}

int32_t TEventLogControl::Add(int32_t level, const std::string& sender, const std::string& description) {
  com::ComPtr<TEventLogControl> keep(this);  // a handler may release the control
  // One timestamp goes to the memory, the C++ sink and the automation event, so all three see the
  // same time.
  const double when = list_->Now();
  const int32_t count = list_->AddEvent(level, sender, description, when);
  if (addEventSink_) addEventSink_->OnAddEvent(level, when, sender, description);
  // Without connected sinks, the Variants and their text conversions are skipped.
  if (HasClients())
    Fire(EVENT_OnAddEvent, {Variant(level), Variant(Date{when}), Variant(platform::FromAnsi(sender)),
                            Variant(platform::FromAnsi(description))});
  return count;
}

TEventLogControl::ReportScope::~ReportScope() {
  // Ours is the last reference when one more makes two.
  const bool last = control_.AddRef() == 2;
  control_.Release();
  // Releasing now would destroy the control while the member that reported is still on the stack,
  // so the final release waits for the event loop; with no application object, the release happens
  // at once.
  if (last && QCoreApplication::instance()) {
    TEventLogControl* control = &control_;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [control] { control->Release(); }, Qt::QueuedConnection);
    return;
  }
  control_.Release();
}

void TEventLogControl::Fire(DISPID id, std::vector<Variant> args) {
  com::ComPtr<TEventLogControl> keep(this);  // a sink may release the control
  events_.Fire(id, args);
}

std::string TEventLogControl::FontName() const { return ui::ToCodePage(list_->FontName()); }
void TEventLogControl::SetFontName(const std::string& name) { list_->SetFontName(ui::FromCodePage(name)); }
std::string TEventLogControl::TimeCaption() const { return ui::ToCodePage(list_->TimeCaption()); }
void TEventLogControl::SetTimeCaption(const std::string& caption) { list_->SetTimeCaption(ui::FromCodePage(caption)); }
std::string TEventLogControl::SenderCaption() const { return ui::ToCodePage(list_->SenderCaption()); }
void TEventLogControl::SetSenderCaption(const std::string& caption) { list_->SetSenderCaption(ui::FromCodePage(caption)); }
std::string TEventLogControl::EventCaption() const { return ui::ToCodePage(list_->EventCaption()); }
void TEventLogControl::SetEventCaption(const std::string& caption) { list_->SetEventCaption(ui::FromCodePage(caption)); }

void TEventLogControl::SetAxBorderStyle(int32_t style) {
  borderStyle_ = style;
  if (form_) ui::SetActiveFormBorder(*form_, style);
}

// A null prompts keeps the frame's own prompts, and Prompts() then falls back to them.
void TEventLogControl::SetPrompts(ui::IPrompts* prompts) {
  prompts_ = prompts;
  if (prompts) list_->SetPrompts(prompts);
}

ui::IPrompts& TEventLogControl::Prompts() {
  return prompts_ ? *prompts_ : *list_->Prompts();
}

int TEventLogControl::RunDialog(QDialog& dialog) { return runDialog_ ? runDialog_(dialog) : dialog.exec(); }

// Colours are stored as Long through a cast that keeps every bit; a system colour such as
// 0x80000005 is saved as a negative number and reads back unchanged.
void TEventLogControl::ExchangeView(com::PropertyExchange& px) {
  TEventListView& l = *list_;
  PersistLong(px, "MaxNoOfEvents", [&] { return l.MaxNoOfEvents(); }, [&](int32_t v) { l.SetMaxNoOfEvents(v); });
  PersistLong(px, "BackColor", [&] { return static_cast<int32_t>(BackColor()); },
              [&](int32_t v) { SetBackColor(static_cast<uint32_t>(v)); });
  PersistText(px, "TimeFormat", [&] { return l.TimeFormat(); }, [&](const std::string& v) { l.SetTimeFormat(v); });
  PersistText(px, "TimeCaption", [&] { return TimeCaption(); }, [&](const std::string& v) { SetTimeCaption(v); });
  PersistText(px, "EventCaption", [&] { return EventCaption(); }, [&](const std::string& v) { SetEventCaption(v); });
  PersistText(px, "SenderCaption", [&] { return SenderCaption(); }, [&](const std::string& v) { SetSenderCaption(v); });
  PersistText(px, "FontName", [&] { return FontName(); }, [&](const std::string& v) { SetFontName(v); });
  PersistLong(px, "FontColor", [&] { return static_cast<int32_t>(FontColor()); },
              [&](int32_t v) { SetFontColor(static_cast<uint32_t>(v)); });
  PersistLong(px, "FontSize", [&] { return FontSize(); }, [&](int32_t v) { SetFontSize(v); });
}

void TEventLogControl::Load(const com::PropertyBag& bag) { com::LoadFromBag(*this, bag); }
void TEventLogControl::Save(com::PropertyBag& bag) { com::SaveToBag(*this, bag); }
void TEventLogControl::Load(com::PropertyStream& stream) { com::LoadFromStream(*this, stream); }
void TEventLogControl::Save(com::PropertyStream& stream) { com::SaveToStream(*this, stream); }

// IUnknown, IDispatch and the control's own interface id all give the same IDispatch pointer, so
// identity checks through any of them agree.
HRESULT TEventLogControl::QueryInterface(const com::Guid& iid, void** out) {
  auto* dispatch = static_cast<IDispatch*>(this);
  return com::QueryInterfaceFrom(*this, iid, out,
                                 {{com::IID_IUnknown, dispatch},
                                  {com::IID_IDispatch, dispatch},
                                  {dispatchIid_, dispatch},
                                  {com::IID_IEventSource, static_cast<IEventSource*>(this)},
                                  {com::IID_IControlWindow, static_cast<ui::IControlWindow*>(this)}});
}

}  // namespace qor::eventlog
