/*
 * Binds a PortLink, a Qt form, a settings store and an automation dispatch table into one control.
 * Widget signals and the link's port and timer handlers all run through Guarded, which holds a
 * reference to the control and turns exceptions into configuration-error reports. SetConfigXML
 * reads a settings document into the form through TakeInSettings and posts ApplyConfiguration,
 * which marks the link initialised and then takes the port number and parameters from the form, so
 * the port is opened only after a document has been applied. Events from the core reach both a
 * direct sink and any connection-point sinks.
 */
#include "serial_link/SerialLink3X.h"

#include <QApplication>
#include <QDir>
#include <QSignalBlocker>
#include <algorithm>
#include <stdexcept>

#include "platform/com/Identifiers.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/ActiveForm.h"
#include "platform/ui/QtPrompts.h"
#include "platform/ui/QtText.h"
#include "serial_link/LogPane.h"
#include "serial_link/SerialLinkSettings.h"
#include "serial_link/SerialLinkWidgets.h"
#include "support/LcsXInifile.h"

namespace qor::serial {

using namespace automation;
using platform::FromAnsi;
using platform::ToAnsi;

namespace {


// Sets a widget's state the way the control's own code does, without its handler running.
template <class W, class F>
void Quietly(W* widget, F&& set) {
  // The blocker stays in force until the function returns, so the connections made in ConnectForm
  // do not fire for changes the control makes itself.
  const QSignalBlocker quiet(widget);
  set(widget);
}

const DispatchTable<TSerialLink3X>& Table() {
  // The table is a function-local static, built on first use and shared by every instance; each
  // entry pairs a DISPID and name with a getter and, where given, a setter.
  static const DispatchTable<TSerialLink3X> table = [] {
    DispatchTable<TSerialLink3X> t;
    using C = TSerialLink3X;
    // String arguments go through ToAnsi because the control's string members take code-page text;
    // Send, further down, is the one member that takes the UTF-16 text as it stands.
    auto arg = [](DispCall& c, std::size_t i) { return ToAnsi(c.Str(i)); };
    // PortOpen has no setter, so hosts can only read it; the port is opened and closed through the
    // link.
    t.Property(DISPID_PortOpen, u"PortOpen", {}, VT_BOOL, [](C& o, DispCall& c) { return c.Result() = o.PortOpen(), S_OK; });
    t.Property(
        DISPID_Mode, u"Mode", {}, VT_I4, [](C& o, DispCall& c) { return c.Result() = o.Mode(), S_OK; },
        [](C& o, DispCall& c) { return o.SetMode(c.I4(0)), S_OK; });
    t.Property(
        DISPID_AxBorderStyle, u"AxBorderStyle", {}, VT_I4, [](C& o, DispCall& c) { return c.Result() = o.AxBorderStyle(), S_OK; },
        [](C& o, DispCall& c) { return o.SetAxBorderStyle(c.I4(0)), S_OK; });
    t.Property(
        DISPID_ConfigXML, u"ConfigXML", {}, VT_BSTR,
        [](C& o, DispCall& c) { return c.Result() = Variant(FromAnsi(o.ConfigXML())), S_OK; },
        [arg](C& o, DispCall& c) { return o.SetConfigXML(arg(c, 0)), S_OK; });
    t.Property(
        DISPID_Timeout, u"Timeout", {}, VT_I4, [](C& o, DispCall& c) { return c.Result() = o.Timeout(), S_OK; },
        [](C& o, DispCall& c) {
          // The range is checked here as well as in SetTimeout, so that a value such as -1 or
          // kMaxTimeoutSeconds + 1 comes back as E_INVALIDARG with an explanatory text and does
          // not reach the throw in SetTimeout.
          const int32_t v = c.I4(0);
          if (v < 0 || v > TSerialLink3X::kMaxTimeoutSeconds) {
            c.error = u"Timeout is a number of seconds, 0 to " + FromAnsi(std::to_string(TSerialLink3X::kMaxTimeoutSeconds));
            return E_INVALIDARG;
          }
          return o.SetTimeout(v), S_OK;
        });
    t.Property(
        DISPID_Checksum, u"Checksum", {}, VT_BOOL, [](C& o, DispCall& c) { return c.Result() = o.Checksum(), S_OK; },
        [](C& o, DispCall& c) { return o.SetChecksum(c.Bool(0)), S_OK; });
    t.Method(DISPID_Send, u"Send", {VT_BSTR}, [](C& o, DispCall& c) {
      SendResult r = o.Send(c.Str(0));
      // A refused send becomes E_FAIL, with the core's error text carried back to the host.
      if (r.ok) return S_OK;
      c.error = FromAnsi(r.error);
      return E_FAIL;
    });
    t.Method(DISPID_SetPortNo, u"SetPortNo", {VT_I4}, [](C& o, DispCall& c) { return o.SetPortNo(c.I4(0)), S_OK; });
    t.Method(DISPID_GetPortNo, u"GetPortNo", {}, [](C& o, DispCall& c) { return c.Result() = o.GetPortNo(), S_OK; });
    t.Method(DISPID_SetPortParametres, u"SetPortParametres", {VT_BSTR},
             [arg](C& o, DispCall& c) { return o.SetPortParametres(arg(c, 0)), S_OK; });
    t.Method(DISPID_GetPortParametres, u"GetPortParametres", {},
             [](C& o, DispCall& c) { return c.Result() = Variant(FromAnsi(o.GetPortParametres())), S_OK; });
    // A byte: read as VT_UI1; any integer that fits a byte is taken (hosts pass I2 and I4 as often as
    // UI1), so the member is declared VARIANT and checks the range itself, as Timeout does.
    t.Property(
        DISPID_Separator, u"Separator", {}, VT_VARIANT,
        [](C& o, DispCall& c) { return c.Result() = Variant(o.Separator()), S_OK; },
        [](C& o, DispCall& c) {
          // Any variant that converts to a 4-byte integer is accepted: for example, 59 is taken,
          // 300 converts but fails the range check below, and a text that cannot convert gives
          // DISP_E_TYPEMISMATCH.
          const std::optional<Variant> v = Convert(c.Arg(0), VT_I4);
          if (!v) return DISP_E_TYPEMISMATCH;
          if (v->I4() < 0 || v->I4() > 255) {
            c.error = u"Separator is one byte, 0 to 255";
            return E_INVALIDARG;
          }
          return o.SetSeparator(static_cast<uint8_t>(v->I4())), S_OK;
        });
    t.Method(DISPID_AboutBox, u"AboutBox", {}, [](C& o, DispCall&) { return o.AboutBox(), S_OK; });
    return t;
  }();
  return table;
}

// The control has a window; without a widget application Qt would end the host's process.
std::unique_ptr<TLogPane> MakeLogPane() {
  // qobject_cast gives null both when there is no application object and when it is only a
  // QCoreApplication, so the control is never built without widget support.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    throw std::runtime_error("SerialLink3X has a window and needs a QApplication");
  return std::make_unique<TLogPane>();
}

}  // namespace

// The context of the form's connections and of the posted applies.
class FormLink : public QObject {
 public:
  // Its destruction disconnects every form connection and drops every posted apply that uses it as
  // context, which the destructor relies on.
  explicit FormLink(TSerialLink3X& control) : control_(control) {}
  // A handler for a widget's signal, run guarded.
  template <class F>
  auto On(F handler) {
    // The generic parameter pack swallows whatever arguments the signal carries, so one
    // argument-free handler fits both clicked and toggled; the handler is copied into the lambda.
    return [this, handler](auto&&...) { control_.Guarded(handler); };
  }

 private:
  TSerialLink3X& control_;
};

// The pane is made first because the link is given a reference to it; MakeLogPane throws when
// there is no QApplication, and no control is created then.
TSerialLink3X::TSerialLink3X()
    : pane_(MakeLogPane()),
      link_(std::make_unique<PortLink>(static_cast<ILinkEvents&>(*this), *pane_)),
      formLink_(std::make_unique<FormLink>(*this)),
      logFileName_(kDefaultLogFile) {
  // The link's port and timer handlers get the same protection as widget handlers: a held
  // reference and exceptions reported as configuration errors.
  link_->handlerScope = [this](const std::function<void()>& handler) { Guarded(handler); };
  link_->onPortState = [this] { ShowPortState(); };
  pane_->OnConfigChange = [this] { Guarded([this] { link_->Core().ConfigurationChanged(); }); };
  BuildForm();
  // Once for the control, whichever form it has.
  ui::ConnectFormActivation([this]() -> QWidget* { return form_; }, formLink_.get(), [this](bool active) {
    if (active) Guarded([this] { RaiseSimple(EVENT_OnActivate, &ISerialLink3XEvents::OnActivate); });
  });
  // Once the form is there: the settings store and the log pane's captions.
  ini_ = std::make_unique<support::TLcsXInifile>("SerialLink3");
  // Errors from the store reach the host as ConfigurationError through the core.
  ini_->SetOnError([this](support::TXLcs*, const std::string& message) { ReportConfigurationError(message); });
  pane_->SetCaptions("Time", "Sender", "Event");
  // Set last: until this point Guarded takes no reference, so a handler run during construction
  // cannot add a reference to a control that nothing holds yet and then release it.
  constructed_ = true;
}

TSerialLink3X::~TSerialLink3X() {
  // From here on Guarded runs nothing, including handlers that closing the port during Shutdown
  // might trigger.
  destroying_ = true;
  formLink_.reset();  // no widget handler and no posted apply runs from here on
  // This stops the close in Shutdown from reaching ShowPortState and the form being torn down.
  link_->onPortState = nullptr;
  try {
    ini_->SetXml("");
    ini_.reset();
    // Any exception from these steps ends them early; the link is still reset below, which closes
    // the port.
    link_->Shutdown(shutdownWait_);
  } catch (const std::exception&) {
    // the sequence ends here; the port closes with the link all the same
  }
  // The link is released before the pane, because it holds a reference to the pane given in the
  // constructor.
  link_.reset();
  delete form_.data();  // gives the log pane's window back to the pane
  pane_.reset();
}

void TSerialLink3X::Guarded(const std::function<void()>& handler) {
  if (destroying_) return;
  // Until a host holds the control there is no reference to keep.
  com::ComPtr<TSerialLink3X> keep(constructed_ ? this : nullptr);
  try {
    handler();
  } catch (const std::exception& e) {
    ReportConfigurationError(e.what());
  }
}

// --- the form ----------------------------------------------------------------------------------

QWidget* TSerialLink3X::Window() {
  // The form is built on demand when the host asks for the window.
  return &Form();
}

TSerialLink3Form& TSerialLink3X::Form() {
  if (!form_) BuildForm();
  return *form_;
}

// Fills the new widgets from state held by the control and the core, so a rebuilt form shows the
// same settings. Connections come last, in ConnectForm, so none of these setters runs a handler.
void TSerialLink3X::BuildForm() {
  form_ = new TSerialLink3Form;
  TSerialLink3Form& f = *form_;
  ui::SetActiveFormBorder(f, borderStyle_);
  f.SetLogPane(pane_->Window());
  const SerialLinkCore& core = link_->Core();
  f.ParamEdit->setText(ui::FromCodePage(link_->PortParametres()));
  f.LogEdit->setText(ui::FromFileName(logFileName_));
  f.LogCheckBox->setChecked(logChecked_);
  // The log file name can be edited only while logging is off.
  f.LogEdit->setEnabled(!logChecked_);
  f.ShowInMessagesCheckBox->setChecked(core.ShowInMessages());
  f.ShowOutMessagesCheckBox->setChecked(core.ShowOutMessages());
  f.RawCheckBox->setChecked(core.RawData());
  f.RawCheckBox->setEnabled(core.ShowInMessages() || core.ShowOutMessages());
  f.ShowGraphicsCheckBox->setChecked(showSimulator_);
  f.ModePanel->setVisible(showSimulator_);
  for (const std::string& item : history_) f.SimStringComboBox->addItem(ui::FromCodePage(item));
  // With -1 the edit starts empty instead of showing the first history item.
  f.SimStringComboBox->setCurrentIndex(-1);
  // Before the first apply the link has not taken a port number, so none is selected.
  if (link_->Initialised()) f.SelectPortNo(link_->PortNo());
  ShowProtocol();
  ShowMode();
  ShowPortState();
  ConnectForm();
}

void TSerialLink3X::ConnectForm() {
  FormLink* l = formLink_.get();
  TSerialLink3Form* f = form_;
  // activated is emitted only for a choice made by the user, not for setCurrentIndex, so
  // programmatic selection needs no blocker. The index is captured by value.
  QObject::connect(f->ModeComboBox, &QComboBox::activated, l, [this](int i) { Guarded([=, this] { ChooseMode(i); }); });
  QObject::connect(f->PortNoComboBox, &QComboBox::activated, l,
                   [this](int i) { Guarded([=, this] { ChoosePortNo(i); }); });
  QObject::connect(f->btnSet, &QPushButton::clicked, l, l->On([this] { SetPortParametres(ui::ToCodePage(Form().ParamEdit->text())); }));
  QObject::connect(f->ShowInMessagesCheckBox, &QCheckBox::toggled, l, l->On([this] { DisplaySwitchChanged(); }));
  QObject::connect(f->ShowOutMessagesCheckBox, &QCheckBox::toggled, l, l->On([this] { DisplaySwitchChanged(); }));
  QObject::connect(f->RawCheckBox, &QCheckBox::toggled, l, [this](bool on) { Guarded([=, this] { RawChanged(on); }); });
  QObject::connect(f->LogCheckBox, &QCheckBox::toggled, l, [this](bool on) { Guarded([=, this] { LogCheckBoxChanged(on); }); });
  // textChanged also fires on setText, so logFileName_ follows every change to the edit, including
  // those made by TakeInSettings and ApplyConfiguration; this handler does not go through Guarded.
  QObject::connect(f->LogEdit, &QLineEdit::textChanged, l, [this](const QString& text) { logFileName_ = ui::ToFileName(text); });
  QObject::connect(f->btnBrowse, &QPushButton::clicked, l, l->On([this] { BrowseLogFile(); }));
  QObject::connect(f->ProtocolComboBox, &QComboBox::activated, l, [this](int i) {
    Guarded([=, this] {
      // The combo is 0-based and protocols are 1-based; ShowProtocol then sets the combo to
      // whatever protocol the core holds after the choice.
      link_->Core().ChooseProtocol(i + 1);
      ShowProtocol();
    });
  });
  QObject::connect(f->ShowGraphicsCheckBox, &QCheckBox::toggled, l,
                   [this](bool on) { Guarded([=, this] { ShowSimulatorChanged(on); }); });
  QObject::connect(f->btnSimSend, &QPushButton::clicked, l, l->On([this] { SimulatorSend(); }));
}

void TSerialLink3X::ShowPortState() {
  if (form_) Quietly(form_->PortOpenCheckBox, [&](QCheckBox* b) { b->setChecked(link_->PortOpen()); });
}

void TSerialLink3X::ShowProtocol() {
  if (form_)
    Quietly(form_->ProtocolComboBox, [&](QComboBox* c) { c->setCurrentIndex(link_->Core().Protocol() - 1); });
}

void TSerialLink3X::ShowMode() {
  if (!form_) return;
  Quietly(form_->ModeComboBox, [&](QComboBox* c) { c->setCurrentIndex(Mode()); });
  form_->ShowFlow(link_->Mode());
}

void TSerialLink3X::ChooseMode(int index) {
  // ModeOf makes any other number Normal, so a combo with no selection (-1) gives Normal. The
  // change signal is raised only for a mode that differs and before it is set.
  const LinkMode mode = PortLink::ModeOf(index);
  if (mode != link_->Mode()) link_->Core().ConfigurationChanged();
  link_->SetMode(mode);
  ShowMode();
}

void TSerialLink3X::ChoosePortNo(int index) {
  // Combo index 0 is port 1.
  SetPortNo(index + 1);
}

void TSerialLink3X::DisplaySwitchChanged() {
  TSerialLink3Form& f = Form();
  SerialLinkCore& core = link_->Core();
  core.SetShowInMessages(f.ShowInMessagesCheckBox->isChecked());
  core.SetShowOutMessages(f.ShowOutMessagesCheckBox->isChecked());
  // "Raw data" can change only while a direction is shown.
  f.RawCheckBox->setEnabled(core.ShowInMessages() || core.ShowOutMessages());
  core.ConfigurationChanged();
}

void TSerialLink3X::RawChanged(bool on) {
  // The core may refuse the new value; the box is then quietly put back to the core's value and no
  // change is signalled.
  if (!link_->Core().SetRawData(on)) {
    Quietly(Form().RawCheckBox, [&](QCheckBox* b) { b->setChecked(link_->Core().RawData()); });
    return;
  }
  link_->Core().ConfigurationChanged();
}

void TSerialLink3X::ShowSimulatorChanged(bool on) {
  // Only a real change signals, and the signal comes before the new value is stored.
  if (on != showSimulator_) link_->Core().ConfigurationChanged();
  showSimulator_ = on;
  Form().ModePanel->setVisible(on);
}

void TSerialLink3X::LogCheckBoxChanged(bool on) {
  TSerialLink3Form& f = Form();
  logChecked_ = on;
  f.LogEdit->setEnabled(!on);
  // Before the first apply only the choice is recorded; ApplyConfiguration later sets up the
  // pane's logging from the box and the edit.
  if (!link_->Initialised()) return;
  const bool loggingBefore = pane_->Logging();
  const std::string fileBefore = pane_->LogFile();
  if (on) {
    // An empty name opens the file prompt; if the name is still empty afterwards, the tick is
    // quietly undone so the box, logChecked_ and the edit agree.
    if (f.LogEdit->text().isEmpty()) BrowseLogFile();
    if (!f.LogEdit->text().isEmpty()) {
      pane_->SetLogFile(ui::ToFileName(f.LogEdit->text()));
      pane_->SetLogging(true);
    } else {
      Quietly(f.LogCheckBox, [](QCheckBox* b) { b->setChecked(false); });
      logChecked_ = false;
      f.LogEdit->setEnabled(true);
    }
  } else {
    pane_->SetLogging(false);
  }
  // Comparing with the state before the change means that ticking again with the same file signals
  // nothing.
  if (pane_->Logging() != loggingBefore || pane_->LogFile() != fileBefore) link_->Core().ConfigurationChanged();
}

void TSerialLink3X::BrowseLogFile() {
  // A cancelled prompt leaves the edit as it was.
  if (auto file = Prompts().OpenFile("", ui::ToFileName(QDir::currentPath()), "Log files|*.log"))
    Form().LogEdit->setText(ui::FromFileName(*file));
}

void TSerialLink3X::SimulatorSend() {
  TSerialLink3Form& f = Form();
  const QString text = f.SimStringComboBox->currentText();
  if (text.isEmpty()) return;
  link_->Simulate(ui::ToCodePage(text), f.FromAppRadioButton->isChecked());
  // A text is added only when no list item matches it exactly and case-sensitively, so resending
  // does not grow the history; without a form nothing is added.
  if (form_ && form_->SimStringComboBox->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
    AddToHistory(text);
}

void TSerialLink3X::AddToHistory(const QString& text) {
  // history_ is kept apart from the combo so that BuildForm can refill a new form and ConfigXML
  // can save it.
  history_.push_back(ui::ToCodePage(text));
  if (!form_) return;
  // The edit text is saved and restored around addItem so that what is typed stays shown.
  const QString shown = form_->SimStringComboBox->currentText();
  form_->SimStringComboBox->addItem(text);
  form_->SimStringComboBox->setEditText(shown);
}

std::vector<std::string> TSerialLink3X::SimulatorHistory() const {
  return history_;
}

ui::IPrompts& TSerialLink3X::Prompts() {
  // A prompts object placed in prompts_ takes precedence; otherwise a QtPrompts is created once,
  // parented to the form that exists at that moment.
  if (prompts_) return *prompts_;
  if (!qtPrompts_) qtPrompts_ = std::make_unique<ui::QtPrompts>(form_);
  return *qtPrompts_;
}

int TSerialLink3X::RunDialog(QDialog& dialog) {
  // When runDialog_ is set it replaces the modal exec.
  return runDialog_ ? runDialog_(dialog) : dialog.exec();
}

// --- properties and methods --------------------------------------------------------------------

void TSerialLink3X::SetMode(int32_t mode) {
  link_->SetMode(PortLink::ModeOf(mode));  // a host's mode gives no change signal
  ShowMode();
}

void TSerialLink3X::SetAxBorderStyle(int32_t style) {
  // The style is stored so that a rebuilt form gets it too.
  borderStyle_ = style;
  if (form_) ui::SetActiveFormBorder(*form_, style);
}

int32_t TSerialLink3X::Timeout() const {
  return link_->Core().TimeoutSeconds();
}

void TSerialLink3X::SetTimeout(int32_t seconds) {
  if (seconds < 0 || seconds > kMaxTimeoutSeconds)
    throw std::invalid_argument("Timeout is a number of seconds, 0 to " + std::to_string(kMaxTimeoutSeconds));
  // The comparison is made before the set, so 5 followed by 5 raises no change signal.
  const bool differs = seconds != Timeout();
  link_->Core().SetTimeoutSeconds(seconds);
  if (differs) link_->Core().ConfigurationChanged();
}

void TSerialLink3X::SetSeparator(uint8_t separator) {
  // Compared as bytes before the cast to char, so only a different byte signals.
  const bool differs = separator != Separator();
  link_->Core().SetSeparator(static_cast<char>(separator));
  if (differs) link_->Core().ConfigurationChanged();
}

SendResult TSerialLink3X::Send(const std::u16string& command) {
  return link_->Core().Send(command);
}

void TSerialLink3X::SetPortNo(int32_t portNo) {
  // Worked out before the call, because SetPortNo changes PortNo; the combo is re-selected only
  // when an initialised link was given a different number.
  const bool taken = link_->Initialised() && portNo != link_->PortNo();
  link_->SetPortNo(portNo);
  if (taken && form_) Quietly(form_->PortNoComboBox, [&](QComboBox*) { form_->SelectPortNo(link_->PortNo()); });
}

void TSerialLink3X::SetPortParametres(const std::string& parametres) {
  // The edit shows the given text even when the link stops at a field.
  if (form_) Quietly(form_->ParamEdit, [&](QLineEdit* e) { e->setText(ui::FromCodePage(parametres)); });
  link_->SetPortParametres(parametres);
}

void TSerialLink3X::AboutBox() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;  // nothing to show without widgets
  // The modal dialog runs a nested event loop in which handlers may release the control, so a
  // reference is held until the dialog closes.
  com::ComPtr<TSerialLink3X> keep(this);
  TfrmAboutSerialLink3 dialog(form_);
  RunDialog(dialog);
}

// --- the settings document ---------------------------------------------------------------------

std::string TSerialLink3X::ConfigXML() {
  // The document is built from the widgets for mode, raw data, display switches and logging, and
  // from the link and core for the rest; Form() builds a form if there is none.
  TSerialLinkSettings s(*ini_);
  TSerialLink3Form& f = Form();
  s.SetPortNo(link_->PortNo());
  s.SetProtocolNo(link_->Core().Protocol());
  s.SetMode(f.ModeComboBox->currentIndex());
  s.SetShowIllustration(showSimulator_);
  s.SetPortParametres(link_->PortParametres());
  s.SetShowRawData(f.RawCheckBox->isChecked());
  s.SetShowInMessages(f.ShowInMessagesCheckBox->isChecked());
  s.SetShowOutMessages(f.ShowOutMessagesCheckBox->isChecked());
  s.SetLogging(f.LogCheckBox->isChecked());
  s.SetLogFile(logFileName_);
  std::string history;
  // Each item ends with ';': {"A","B"} gives "A;B;".
  for (const std::string& item : history_) history += item + ";";
  s.SetSimulatorStrings(history);
  // The log pane's document goes in whole, as a section of this one.
  const std::string pane = pane_->ConfigXML();
  // Any section left from an earlier document is removed before the pane's current document is put
  // in.
  if (ini_->IsSection("", kLogPaneSection)) ini_->RemoveSection("", kLogPaneSection);
  ini_->SetLcsXmlAsSection("", pane);
  return ini_->GetXml();
}

void TSerialLink3X::SetConfigXML(const std::string& document) {
  // Taking the document in and applying it may try to open the port three times; a port that
  // cannot be opened is reported once (ApplyConfiguration turns this off again).
  link_->SetQuietRepeatedOpenFailures(true);
  // Applied from the control's own queue, after this call and whatever is queued already.
  QMetaObject::invokeMethod(
      formLink_.get(), [this] { Guarded([this] { ApplyConfiguration(); }); }, Qt::QueuedConnection);
  try {
    ini_->SetXml(document);  // a document the store refuses comes to OnError through the facade
    TakeInSettings();
    const std::vector<std::string> sections = ini_->SectionNames("");
    if (std::find(sections.begin(), sections.end(), kLogPaneSection) != sections.end())
      pane_->SetConfigXML(ini_->GetSectionAsLcsXml("", kLogPaneSection));
  } catch (const std::exception&) {
    // Reported without text; ApplyConfiguration still runs, with defaults if TakeInSettings did
    // not finish.
    ReportConfigurationError("");
  }
}

void TSerialLink3X::TakeInSettings() {
  TSerialLinkSettings s(*ini_);
  TSerialLink3Form& f = Form();
  SerialLinkCore& core = link_->Core();
  f.SelectPortNo(s.PortNo());  // COM1 to COM8; any other number selects no line
  const int32_t protocolNo = s.ProtocolNo();
  // A number outside 1 to kProtocols' size gives 0, which shows as index -1, meaning no protocol
  // selected.
  const int protocol = protocolNo >= 1 && protocolNo <= static_cast<int32_t>(kProtocols.size()) ? protocolNo : 0;
  Quietly(f.ProtocolComboBox, [&](QComboBox* c) { c->setCurrentIndex(protocol - 1); });
  const int32_t mode = s.Mode();
  Quietly(f.ModeComboBox, [&](QComboBox* c) { c->setCurrentIndex(mode >= 0 && mode <= 2 ? mode : -1); });
  // This and the check boxes below are set without a blocker, so their toggled handlers run and
  // pass the values on to the core, each through Guarded.
  f.ShowGraphicsCheckBox->setChecked(s.ShowIllustration());
  // The mode takes effect now, signalling a change if it differs; an out-of-range mode in the
  // document becomes Normal.
  ChooseMode(f.ModeComboBox->currentIndex());
  // A zero separator is replaced before DefaultParametres uses it.
  if (core.Separator() == 0) core.SetSeparator(kDefaultSeparator);
  const std::string parametres = s.PortParametres();
  f.ParamEdit->setText(ui::FromCodePage(parametres.empty() ? DefaultParametres(core.Separator()) : parametres));
  f.RawCheckBox->setChecked(s.ShowRawData());
  f.ShowInMessagesCheckBox->setChecked(s.ShowInMessages());
  f.ShowOutMessagesCheckBox->setChecked(s.ShowOutMessages());
  f.LogCheckBox->setChecked(s.Logging());
  const std::string logFile = s.LogFile();
  f.LogEdit->setText(ui::FromFileName(logFile.empty() ? std::string(kDefaultLogFile) : logFile));
  // Marks that the document was read this far, so ApplyConfiguration keeps these values and does
  // not reset the form to defaults.
  configLoaded_ = true;
  core.SetProtocol(protocol);
  ShowProtocol();
  // The link is not yet initialised, so the number is only selected; ApplyConfiguration passes it
  // on again once the link is initialised.
  SetPortNo(f.SelectedPortNo());
  link_->SetPortParametres(ui::ToCodePage(f.ParamEdit->text()));
  // Items are kept: the same items can come twice.
  const std::string history = s.SimulatorStrings();
  // Empty items are skipped: "A;;B;" adds "A" and "B".
  for (std::size_t start = 0; start < history.size();) {
    std::size_t end = history.find(';', start);
    if (end == std::string::npos) end = history.size();
    if (end > start) AddToHistory(ui::FromCodePage(history.substr(start, end - start)));
    start = end + 1;
  }
}

void TSerialLink3X::ApplyConfiguration() {
  // The destructor turns quiet mode off however the apply ends, including by an exception.
  struct EndOfApply {
    PortLink& link;
    ~EndOfApply() { link.SetQuietRepeatedOpenFailures(false); }
  } endOfApply{*link_};
  SerialLinkCore& core = link_->Core();
  TSerialLink3Form& f = Form();
  if (core.Separator() == 0) core.SetSeparator(kDefaultSeparator);
  // A timeout of 0 becomes the default, so a document or host that sets 0 gets the default at the
  // next apply.
  if (Timeout() == 0) core.SetTimeoutSeconds(kDefaultTimeoutSeconds);
  if (!configLoaded_) {
    // A document stopped before its end: the defaults of a new control.
    f.SelectPortNo(1);
    f.ParamEdit->setText(ui::FromCodePage(DefaultParametres(core.Separator())));
    f.RawCheckBox->setChecked(false);
    f.LogCheckBox->setChecked(false);
    f.ShowInMessagesCheckBox->setChecked(true);
    f.ShowOutMessagesCheckBox->setChecked(true);
    f.LogEdit->setText(kDefaultLogFile);
  }
  // Once this is set, the port number and parameters below are taken, and the port can be opened.
  link_->SetInitialised();
  SetPortParametres(ui::ToCodePage(f.ParamEdit->text()));
  SetPortNo(f.SelectedPortNo());
  // Reapplying the same wanted state opens the port now that the link is initialised.
  link_->SetPortOpenWanted(link_->PortOpenWanted());
  const bool logging = f.LogCheckBox->isChecked();
  const std::string logFile = ui::ToFileName(f.LogEdit->text());
  pane_->SetLogging(logging);
  pane_->SetLogFile(logFile);
  if (logging) pane_->LogFileRead(pane_->LogFileNumEvents(logFile));
  f.LogEdit->setEnabled(!logging);
  pane_->SetCaptions("Time", "Sender", "Event");
}

void TSerialLink3X::ReportConfigurationError(const std::string& message) {
  link_->Core().ReportError(LinkError::ConfigurationError, message);
}

// --- persistence -------------------------------------------------------------------------------

void TSerialLink3X::Exchange(com::PropertyExchange& px) {
  // Stream saves hold ConfigXML, Timeout, Separator and Checksum in that fixed order, with no
  // border or mode. Property bags also hold AxBorderStyle before the document and Mode after it,
  // so a loaded Mode is set after the document has been read into the form.
  const bool loading = px.IsLoading();
  const bool stream = px.GetMode() == com::PropertyExchange::Mode::LoadStream ||
                      px.GetMode() == com::PropertyExchange::Mode::SaveStream;
  auto configXml = [&] {
    std::string v = loading ? std::string() : ConfigXML();
    if (px.Text("ConfigXML", v, v) && loading) SetConfigXML(v);
  };
  auto timeout = [&] {
    int32_t v = Timeout();
    if (px.Long("Timeout", v, v) && loading) SetTimeout(v);
  };
  auto separator = [&] {
    int32_t v = Separator();
    if (px.Long("Separator", v, v) && loading) SetSeparator(static_cast<uint8_t>(v));
  };
  auto checksum = [&] {
    bool v = Checksum();
    if (px.Bool("Checksum", v, v) && loading) SetChecksum(v);
  };
  if (stream) {
    configXml();
    timeout();
    separator();
    checksum();
    return;
  }
  int32_t border = AxBorderStyle();
  if (px.Long("AxBorderStyle", border, border) && loading) SetAxBorderStyle(border);
  configXml();
  timeout();
  checksum();
  separator();
  int32_t mode = Mode();
  if (px.Long("Mode", mode, mode) && loading) SetMode(mode);
}

void TSerialLink3X::Load(const com::PropertyBag& bag) {
  com::LoadFromBag(*this, bag);
}

void TSerialLink3X::Save(com::PropertyBag& bag) {
  com::SaveToBag(*this, bag);
}

void TSerialLink3X::Load(com::PropertyStream& stream) {
  com::LoadFromStream(*this, stream);
}

void TSerialLink3X::Save(com::PropertyStream& stream) {
  com::SaveToStream(*this, stream);
}

// --- events ------------------------------------------------------------------------------------

void TSerialLink3X::RaiseSimple(DISPID id, void (ISerialLink3XEvents::*member)()) {
  // A direct sink and connection-point sinks can both be present, and both get the event, the
  // direct sink first.
  if (sink_) (sink_->*member)();
  if (events_.HasSinks()) events_.Fire(id, {});
}

void TSerialLink3X::OnPacketStart() {
  RaiseSimple(EVENT_OnPacketStart, &ISerialLink3XEvents::OnPacketStart);
}

void TSerialLink3X::OnPacketEnd() {
  RaiseSimple(EVENT_OnPacketEnd, &ISerialLink3XEvents::OnPacketEnd);
}

void TSerialLink3X::OnConfigureChange() {
  RaiseSimple(EVENT_OnConfigureChange, &ISerialLink3XEvents::OnConfigureChange);
}

void TSerialLink3X::OnCommand(std::string_view command) {
  // The view is copied into a string because the sink takes a string.
  const std::string text(command);
  if (sink_) sink_->OnCommand(text);
  if (events_.HasSinks()) events_.Fire(EVENT_OnCommand, {Variant(FromAnsi(text))});
}

void TSerialLink3X::OnValue(std::string_view name, std::string_view value) {
  const std::string n(name), v(value);
  if (sink_) sink_->OnValue(n, v);
  if (events_.HasSinks()) events_.Fire(EVENT_OnValue, {Variant(FromAnsi(n)), Variant(FromAnsi(v))});
}

void TSerialLink3X::OnError(LinkError id, std::string_view error) {
  const std::string text(error);
  // The error number given to the host is the enum's underlying value.
  const int32_t number = static_cast<int32_t>(id);
  if (sink_) sink_->OnError(number, text);
  if (events_.HasSinks()) events_.Fire(EVENT_OnError, {Variant(number), Variant(FromAnsi(text))});
}

// --- automation --------------------------------------------------------------------------------

HRESULT TSerialLink3X::QueryInterface(const com::Guid& iid, void** out) {
  // IUnknown, IDispatch and ISerialLink3X all resolve to the same IDispatch pointer.
  auto* dispatch = static_cast<IDispatch*>(this);
  return com::QueryInterfaceFrom(*this, iid, out,
                                 {{com::IID_IUnknown, dispatch},
                                  {com::IID_IDispatch, dispatch},
                                  {com::IID_ISerialLink3X, dispatch},
                                  {com::IID_IEventSource, static_cast<IEventSource*>(this)},
                                  {com::IID_IControlWindow, static_cast<ui::IControlWindow*>(this)}});
}

HRESULT TSerialLink3X::GetIDOfName(std::u16string_view name, DISPID& id) {
  return Table().GetIDOfName(name, id);
}

HRESULT TSerialLink3X::Invoke(DISPID id, InvokeKind kind, std::vector<Variant>& args, Variant* result,
                              BStr* errorText) {
  com::ComPtr<TSerialLink3X> keep(this);  // a handler of an event raised inside may release the control
  return Table().Invoke(*this, id, kind, args, result, errorText);
}

HRESULT TSerialLink3X::GetEventName(DISPID id, BStr& name) {
  // Any DISPID not listed here gives DISP_E_MEMBERNOTFOUND.
  switch (id) {
    case EVENT_OnActivate: name = u"OnActivate"; return S_OK;
    case EVENT_OnConfigureChange: name = u"OnConfigureChange"; return S_OK;
    case EVENT_OnValue: name = u"OnValue"; return S_OK;
    case EVENT_OnCommand: name = u"OnCommand"; return S_OK;
    case EVENT_OnError: name = u"OnError"; return S_OK;
    case EVENT_OnPacketStart: name = u"OnPacketStart"; return S_OK;
    case EVENT_OnPacketEnd: name = u"OnPacketEnd"; return S_OK;
    default: return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace qor::serial
