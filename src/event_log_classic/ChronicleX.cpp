/*
 * Implements the older event log control. A dispatch table exposes its form properties and colour
 * chooser to automation hosts. A Qt event filter turns the form's input and painting into control
 * events. Values live in fields, so hosts may set them before any form exists; FormCreated copies
 * them onto the form and then starts watching it. The caption, colour, font, enabled and cursor
 * setters push their value onto an existing form at once, SetVisible shows or hides it directly,
 * and the other setters only store. Every event goes through Raise or RaiseKeyPress, which call
 * the C++ sink first and then fire to connection-point clients.
 */
#include "event_log_classic/ChronicleX.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QScreen>
#include <map>

#include "platform/com/Identifiers.h"
#include "platform/ui/ActiveForm.h"
#include "platform/ui/OleColor.h"
#include "platform/ui/QtText.h"
#include "support/AboutFrame.h"
#include "support/FileUtil.h"

namespace qor::eventlog {

using namespace automation;
using platform::FromAnsi;
using platform::ToAnsi;

namespace {

// The form's cursors by the numbers hosts set (0 the default, negative the standard shapes).
std::optional<Qt::CursorShape> CursorShape(int16_t cursor) {
  // -5 has no entry, so -5, 0 and any number outside -1..-22 give nullopt, and ApplyFormProperties
  // unsets the cursor for them; -11 and -17 share the wait shape, and -13 and -18 share the
  // forbidden one.
  static const std::map<int16_t, Qt::CursorShape> kShapes = {
      {-1, Qt::BlankCursor},   {-2, Qt::ArrowCursor},   {-3, Qt::CrossCursor},       {-4, Qt::IBeamCursor},
      {-6, Qt::SizeBDiagCursor}, {-7, Qt::SizeVerCursor}, {-8, Qt::SizeFDiagCursor}, {-9, Qt::SizeHorCursor},
      {-10, Qt::UpArrowCursor}, {-11, Qt::WaitCursor},   {-12, Qt::DragMoveCursor},  {-13, Qt::ForbiddenCursor},
      {-14, Qt::SplitHCursor}, {-15, Qt::SplitVCursor},  {-16, Qt::DragCopyCursor},  {-17, Qt::WaitCursor},
      {-18, Qt::ForbiddenCursor}, {-19, Qt::BusyCursor}, {-20, Qt::WhatsThisCursor}, {-21, Qt::PointingHandCursor},
      {-22, Qt::SizeAllCursor}};
  auto it = kShapes.find(cursor);
  if (it == kShapes.end()) return std::nullopt;
  return it->second;
}


}  // namespace

// Built once, on the first call, by the lambda in the static's initializer, and shared by every
// instance.
const DispatchTable<TChronicleX>& TChronicleX::Table() {
  static const DispatchTable<TChronicleX> table = [] {
    DispatchTable<TChronicleX> t;
    using C = TChronicleX;
    // text and arg convert between the control's 8-bit code-page strings and automation strings,
    // for the string properties' getters and setters.
    auto text = [](const std::string& s) { return Variant(FromAnsi(s)); };
    auto arg = [](DispCall& c, std::size_t i) { return ToAnsi(c.Str(i)); };
    AddEventLogMembers(t, u"EnablePopupDelete");
    // Registers a read-write VT_BOOL property: the getter writes the member's value into the
    // call's result, and the setter passes argument 0 to the member setter; both report S_OK.
    auto flag = [&](DISPID id, std::u16string name, bool (C::*get)() const, void (C::*set)(bool)) {
      t.Property(
          id, std::move(name), {}, VT_BOOL, [get](C& o, DispCall& c) { return c.Result() = (o.*get)(), S_OK; },
          [set](C& o, DispCall& c) { return (o.*set)(c.Bool(0)), S_OK; });
    };
    // Works like flag, for VT_I4 properties whose argument 0 is read as a 32-bit integer.
    auto number = [&](DISPID id, std::u16string name, int32_t (C::*get)() const, void (C::*set)(int32_t)) {
      t.Property(
          id, std::move(name), {}, VT_I4, [get](C& o, DispCall& c) { return c.Result() = (o.*get)(), S_OK; },
          [set](C& o, DispCall& c) { return (o.*set)(c.I4(0)), S_OK; });
    };
    flag(DISPID_X_Visible, u"Visible", &C::Visible, &C::SetVisible);
    flag(DISPID_X_AutoScroll, u"AutoScroll", &C::AutoScroll, &C::SetAutoScroll);
    flag(DISPID_X_AutoSize, u"AutoSize", &C::AutoSize, &C::SetAutoSize);
    flag(DISPID_X_KeyPreview, u"KeyPreview", &C::KeyPreview, &C::SetKeyPreview);
    flag(DISPID_X_Scaled, u"Scaled", &C::Scaled, &C::SetScaled);
    flag(DISPID_X_DropTarget, u"DropTarget", &C::DropTarget, &C::SetDropTarget);
    flag(DISPID_X_DoubleBuffered, u"DoubleBuffered", &C::DoubleBuffered, &C::SetDoubleBuffered);
    flag(DISPID_X_Enabled, u"Enabled", &C::Enabled, &C::SetEnabled);
    number(DISPID_X_PixelsPerInch, u"PixelsPerInch", &C::PixelsPerInch, &C::SetPixelsPerInch);
    number(DISPID_X_PrintScale, u"PrintScale", &C::PrintScale, &C::SetPrintScale);
    // Active and VisibleDockClientCount get only a getter, so they are read-only.
    t.Property(DISPID_X_Active, u"Active", {}, VT_BOOL, [](C& o, DispCall& c) { return c.Result() = o.Active(), S_OK; });
    t.Property(DISPID_X_VisibleDockClientCount, u"VisibleDockClientCount", {}, VT_I4,
               [](C& o, DispCall& c) { return c.Result() = o.VisibleDockClientCount(), S_OK; });
    t.Property(
        DISPID_X_HelpFile, u"HelpFile", {}, VT_BSTR, [text](C& o, DispCall& c) { return c.Result() = text(o.HelpFile()), S_OK; },
        [arg](C& o, DispCall& c) { return o.SetHelpFile(arg(c, 0)), S_OK; });
    t.Property(
        DISPID_X_Caption, u"Caption", {}, VT_BSTR, [text](C& o, DispCall& c) { return c.Result() = text(o.Caption()), S_OK; },
        [arg](C& o, DispCall& c) { return o.SetCaption(arg(c, 0)), S_OK; });
    // The colour travels as a signed VT_I4 but is stored as uint32_t, and the casts keep the bit
    // pattern: 0x80000000 goes out as -2147483648 and comes back as 0x80000000.
    t.Property(
        DISPID_X_Color, u"Color", {}, VT_I4,
        [](C& o, DispCall& c) { return c.Result() = static_cast<int32_t>(o.Color()), S_OK; },
        [](C& o, DispCall& c) { return o.SetColor(static_cast<uint32_t>(c.I4(0))), S_OK; });
    // The font as its text form, "Name,Size,bold,...": put and put by reference alike.
    t.Property(
        DISPID_X_Font, u"Font", {}, VT_BSTR,
        [text](C& o, DispCall& c) { return c.Result() = text(ui::FontChoiceText(o.Font())), S_OK; },
        [arg](C& o, DispCall& c) { return o.SetFont(ui::FontChoiceOf(arg(c, 0))), S_OK; });
    // The 16-bit cursor number is stored as given; ApplyFormProperties maps it through
    // CursorShape.
    t.Property(
        DISPID_X_Cursor, u"Cursor", {}, VT_I2, [](C& o, DispCall& c) { return c.Result() = o.Cursor(), S_OK; },
        [](C& o, DispCall& c) { return o.SetCursor(c.I2(0)), S_OK; });
    // Takes one VT_I4 fallback colour and returns the chosen colour, or the fallback on cancel,
    // using the same sign-keeping casts as Color.
    t.Method(DISPID_X_ColorDialog, u"ColorDialog", {VT_I4}, [](C& o, DispCall& c) {
      return c.Result() = static_cast<int32_t>(o.ColorDialog(static_cast<uint32_t>(c.I4(0)))), S_OK;
    });
    return t;
  }();
  return table;
}

// The form's events for the host: clicks and double clicks on the form itself, characters typed
// in it (in any of its windows with KeyPreview on), its painting, and the focus coming and going.
class TChronicleX::FormEvents : public QObject {
 public:
  // The control owns this filter through formEvents_, so the reference is valid for the filter's
  // whole life.
  explicit FormEvents(TChronicleX& control) : control_(control) {}

  // Watches the form and only the children it has at this moment; widgets added to the form later
  // are not filtered.
  void Watch(TChronicleForm& form) {
    form.installEventFilter(this);
    for (QWidget* w : form.findChildren<QWidget*>()) w->installEventFilter(this);
  }

  // A C++ host's handler that throws ends that event, not the process.
  template <class F>
  static void Guarded(F&& handler) {
    try {
      handler();
    } catch (const std::exception&) {
    }
  }

 protected:
  // Returning false lets Qt keep delivering the event, so clicks, painting and other events are
  // only observed; only FormKeyPress's result can stop a key.
  bool eventFilter(QObject* watched, QEvent* e) override {
    QWidget* form = control_.Form();
    // With no form, every event passes through untouched.
    if (!form) return false;
    const bool onForm = watched == form;
    switch (e->type()) {
      case QEvent::MouseButtonRelease:
        if (onForm) Guarded([&] { control_.Raise(EVENT_X_OnClick, &IChronicleXEvents::OnClick); });
        return false;
      case QEvent::MouseButtonDblClick:
        if (onForm) Guarded([&] { control_.Raise(EVENT_X_OnDblClick, &IChronicleXEvents::OnDblClick); });
        return false;
      case QEvent::Paint:
        if (onForm) Guarded([&] { control_.Raise(EVENT_X_OnPaint, &IChronicleXEvents::OnPaint); });
        return false;
      case QEvent::KeyPress:
        // Keys typed in child widgets reach the host only with KeyPreview on; keys on the form
        // itself always do.
        if (!onForm && !control_.keyPreview_) return false;
        // The callback lets the sink or a client rewrite key by reference, and FormKeyPress
        // decides from that whether Qt still delivers the key.
        return ui::FormKeyPress(watched, static_cast<QKeyEvent*>(e), replaying_,
                                [this](int16_t& key) { Guarded([&] { control_.RaiseKeyPress(key); }); });
      default:
        return false;
    }
  }

 private:
  TChronicleX& control_;
  bool replaying_ = false;
};

TChronicleX::TChronicleX()
    : TEventLogControlOf(EventListOptions::ChronicleX(), ui::afbNone, com::IID_IChronicleX),
      formEvents_(std::make_unique<FormEvents>(*this)),
      color_(ui::kColorBtnFace) {
  // The default font takes the application font's family, converted to the code page, at
  // kDefaultFontSize.
  font_.name = ui::ToCodePage(QApplication::font().family());
  font_.pointSize = kDefaultFontSize;
  // Form activation changes become OnActivate or OnDeactivate, each guarded so a throwing C++
  // handler ends only that event.
  ui::ConnectFormActivation([this]() -> QWidget* { return Form(); }, formEvents_.get(), [this](bool active) {
    FormEvents::Guarded([&] {
      if (active)
        Raise(EVENT_X_OnActivate, &IChronicleXEvents::OnActivate);
      else
        Raise(EVENT_X_OnDeactivate, &IChronicleXEvents::OnDeactivate);
    });
  });
  Raise(EVENT_X_OnCreate, &IChronicleXEvents::OnCreate);  // before any host could connect, as forms do
}

TChronicleX::~TChronicleX() {
  formEvents_.reset();  // no more form events from here on
  // OnDestroy still reaches whatever sink and clients remain, after the form's events have
  // stopped.
  Raise(EVENT_X_OnDestroy, &IChronicleXEvents::OnDestroy);
}

void TChronicleX::ListChanged(EventListSetting setting) {
  // Only Logging reports, and as its own event with the new value.
  if (setting != EventListSetting::Logging) return;
  const bool value = list_->Logging();
  ReportScope scope(*this);  // a handler may release the control while the list is still at work
  // The sink hears first, then clients; Fire is skipped when no client is connected.
  if (sink_) sink_->OnLoggingChanged(value);
  if (HasClients()) Fire(EVENT_X_OnLoggingChanged, {Variant(value)});
}

void TChronicleX::FormCreated(TChronicleForm& form) {
  // The stored properties go onto the new form before the filter is installed on it and its
  // current children.
  ApplyFormProperties(form);
  formEvents_->Watch(form);
}

// Reapplies every stored value at once, so each setter that calls it rewrites the others too; for
// example, SetCaption also resets the palette, font, enabled state and cursor.
void TChronicleX::ApplyFormProperties(TChronicleForm& form) {
  form.setWindowTitle(ui::FromCodePage(caption_));
  QPalette p = form.palette();
  p.setColor(QPalette::Window, ui::ResolveOleColor(color_));
  form.setPalette(p);
  // Without auto-fill, the Window colour set in the palette would not be painted as the form's
  // background.
  form.setAutoFillBackground(true);
  QFont f = form.font();
  f.setFamily(ui::FromCodePage(font_.name));
  f.setPointSize(font_.pointSize);
  f.setBold(font_.bold);
  f.setItalic(font_.italic);
  f.setUnderline(font_.underline);
  f.setStrikeOut(font_.strikeOut);
  form.setFont(f);
  form.setEnabled(enabled_);
  if (auto shape = CursorShape(cursor_))
    form.setCursor(*shape);
  else
    form.unsetCursor();
  // Only hides the form; this method never shows it, so a hidden form comes back through
  // SetVisible(true).
  if (!visible_) form.hide();
}

void TChronicleX::SetVisible(bool visible) {
  visible_ = visible;
  if (TChronicleForm* form = Form()) form->setVisible(visible);
}

void TChronicleX::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (TChronicleForm* form = Form()) ApplyFormProperties(*form);
}

void TChronicleX::SetColor(uint32_t color) {
  color_ = color;
  if (TChronicleForm* form = Form()) ApplyFormProperties(*form);
}

void TChronicleX::SetFont(const ui::FontChoice& font) {
  font_ = font;
  if (TChronicleForm* form = Form()) ApplyFormProperties(*form);
}

void TChronicleX::SetEnabled(bool on) {
  enabled_ = on;
  if (TChronicleForm* form = Form()) ApplyFormProperties(*form);
}

void TChronicleX::SetCursor(int16_t cursor) {
  cursor_ = cursor;
  if (TChronicleForm* form = Form()) ApplyFormProperties(*form);
}

bool TChronicleX::Active() const {
  const TChronicleForm* form = Form();
  QWidget* focus = QApplication::focusWidget();
  // False when there is no form or no widget has focus; otherwise true if the focus widget is the
  // form or one of its descendants.
  return form && focus && (focus == form || form->isAncestorOf(focus));
}

uint32_t TChronicleX::ColorDialog(uint32_t value) {
  // The dialog opens at lastChosenColor_, which is empty on first use; value is returned only when
  // the user cancels.
  const std::optional<uint32_t> chosen = Prompts().ChooseColor(lastChosenColor_);
  if (!chosen) return value;
  // The colour chosen is kept as the start for the next call.
  lastChosenColor_ = chosen;
  return *chosen;
}

void TChronicleX::AboutBox() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;  // nothing to show without widgets
  // The library registered for the class; a host that links the control in shows its own file.
  std::string file = support::RegisteredLibrary(com::CLSID_ChronicleX.ToString());
  if (file.empty()) file = support::ThisModuleFile();
  // The unique_ptr deletes the frame if SetProgramName throws; only after that call is the raw
  // pointer released to the box.
  auto frame = std::make_unique<support::TFrameAboutClassic>(nullptr, file);
  frame->SetProgramName(file);  // a missing file reaches the caller
  support::TAboutBox box(nullptr, "About ChronicleX", frame.release(), "&OK");
  box.setObjectName("FAbout");
  // A fixed dialog without title-bar buttons, in the middle of the screen.
  box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  box.adjustSize();
  // Fixing the size at the laid-out size keeps the user from resizing the dialog.
  box.setFixedSize(box.size());
  // With no primary screen, the dialog keeps its default position.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    box.move(screen->availableGeometry().center() - box.rect().center());
  RunDialog(box);
}

void TChronicleX::Raise(DISPID id, void (IChronicleXEvents::*member)()) {
  // The C++ sink is called before clients, and clients get no arguments.
  if (sink_) (sink_->*member)();
  if (HasClients()) Fire(id, {});
}

// The sink may change key first, and clients then see the sink's value. For example, key 65 left
// alone by the sink and set to 0 by a client returns 0, which swallows the key.
void TChronicleX::RaiseKeyPress(int16_t& key) {
  if (sink_) sink_->OnKeyPress(key);
  if (!HasClients()) return;
  Variant value(key);
  Fire(EVENT_X_OnKeyPress, {Variant::ByRef(&value)});
  // A client value that does not convert to VT_I2 leaves the key as the sink set it.
  if (auto converted = Convert(value, VT_I2)) key = converted->I2();
}

// Includes the base's EVENT_OnAddEvent; any other unknown id returns DISP_E_MEMBERNOTFOUND and
// leaves name untouched.
HRESULT TChronicleX::GetEventName(DISPID id, BStr& name) {
  static const std::map<DISPID, const char16_t*> kNames = {
      {EVENT_X_OnActivate, u"OnActivate"},   {EVENT_X_OnClick, u"OnClick"},
      {EVENT_X_OnCreate, u"OnCreate"},       {EVENT_OnAddEvent, u"OnAddEvent"},
      {EVENT_X_OnDblClick, u"OnDblClick"},   {EVENT_X_OnDestroy, u"OnDestroy"},
      {EVENT_X_OnDeactivate, u"OnDeactivate"}, {EVENT_X_OnLoggingChanged, u"OnLoggingChanged"},
      {EVENT_X_OnKeyPress, u"OnKeyPress"},   {EVENT_X_OnPaint, u"OnPaint"},
  };
  auto it = kNames.find(id);
  if (it == kNames.end()) return DISP_E_MEMBERNOTFOUND;
  name = it->second;
  return S_OK;
}

}  // namespace qor::eventlog
