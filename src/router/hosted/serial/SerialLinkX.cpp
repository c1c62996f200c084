/*
 * CSerialLinkX wraps a serial::PortLink and serves as its event and log sink. It offers Send,
 * Line, PortOpen and Statistics to automation. Settings pick the port, protocol and parameters.
 * Activate asks for the port open and runs a reopen timer while it is not open. CheckLine turns
 * port state into host messages through lineLog_ and FireError. Add collects the link's log lines
 * into a bounded deque. SerialLinkPage appends them by comparing its own count with LinesAdded.
 * Link handlers and timer ticks run under Guarded, which holds a reference so the control outlives
 * a handler that releases it.
 */
#include "router/hosted/serial/SerialLinkX.h"

#include <QDateTime>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "platform/com/Identifiers.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/QtText.h"
#include "serial_link/FrameCodec.h"

namespace qor::router {

using namespace automation;

namespace {

// Built once. `s` turns a string argument into code-page text; the hosted and link members shared
// with other controls are added first.
const DispatchTable<CSerialLinkX>& Table() {
  static const DispatchTable<CSerialLinkX> table = [] {
    DispatchTable<CSerialLinkX> t;
    auto s = [](DispCall& c, std::size_t i) { return platform::ToAnsi(c.Str(i)); };
    AddHostedMembers(t);
    AddLinkMembers(t, 0);
    t.Method(DISPID_SerialLink_Send, u"Send", {VT_BSTR},
             [s](CSerialLinkX& o, DispCall& c) { return c.Result() = AnsiVariant(o.Send(s(c, 0))), S_OK; });
    t.Property(DISPID_SerialLink_Line, u"Line", {}, VT_BSTR,
               [](CSerialLinkX& o, DispCall& c) { return c.Result() = AnsiVariant(o.Line()), S_OK; });
    t.Property(DISPID_SerialLink_PortOpen, u"PortOpen", {}, VT_BOOL,
               [](CSerialLinkX& o, DispCall& c) { return c.Result() = o.PortOpen(), S_OK; });
    t.Property(DISPID_SerialLink_Statistics, u"Statistics", {}, VT_BSTR,
               [](CSerialLinkX& o, DispCall& c) { return c.Result() = AnsiVariant(o.Statistics().Encode()), S_OK; });
    return t;
  }();
  return table;
}

}  // namespace

// The "RS-232" page: the line's settings, whether it is open, and its last lines.
class SerialLinkPage : public QWidget {
 public:
  explicit SerialLinkPage(CSerialLinkX& link) : link_(link) {
    setObjectName("SerialLinkPage");
    auto label = [this](const char* name) {
      auto* l = new QLabel(this);
      l->setObjectName(name);
      l->setTextInteractionFlags(Qt::TextSelectableByMouse);
      return l;
    };
    PortLabel = label("PortLabel");
    ParametresLabel = label("ParametresLabel");
    ProtocolLabel = label("ProtocolLabel");
    StateLabel = label("StateLabel");
    Lines = new QPlainTextEdit(this);
    Lines->setObjectName("Lines");
    Lines->setReadOnly(true);
    // The same bound as the control's shown_ deque, so the page never holds more lines than the
    // control keeps.
    Lines->setMaximumBlockCount(static_cast<int>(CSerialLinkX::kShownLines));
    Lines->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* form = new QFormLayout;
    form->addRow(UiText(platform::StringId::LinePort), PortLabel);
    form->addRow(UiText(platform::StringId::LineParameters), ParametresLabel);
    form->addRow(UiText(platform::StringId::LineProtocol), ProtocolLabel);
    form->addRow(UiText(platform::StringId::LineState), StateLabel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(UiText(platform::StringId::LineLastFrames), this));
    layout->addWidget(Lines, 1);
    Show();
  }
  void Show() {
    serial::PortLink& l = link_.Link();
    const int n = l.PortNo();
    std::string device;
    // DevicePath may throw. The device is then left empty and only the COM number is shown.
    try {
      device = platform::ComPort::DevicePath(n);
    } catch (const std::exception&) {
    }
    // Port numbers of 0 or below show the "none" text.
    PortLabel->setText(n > 0 ? QString("COM%1  (%2)").arg(n).arg(ui::FromFileName(device)) : UiText(platform::StringId::LineNone));
    ParametresLabel->setText(ui::FromCodePage(l.PortParametres()));
    ProtocolLabel->setText(ui::FromCodePage(serial::ProtocolFor(l.Core().Protocol()).caption));
    // Open wins; otherwise "trying" while active, else "inactive".
    StateLabel->setText(UiText(l.PortOpen()       ? platform::StringId::LineOpen
                               : link_.Active() ? platform::StringId::LineTrying
                                                : platform::StringId::LineInactive));
    // The lines added since the last time, or all of them when more came than the page keeps.
    const uint64_t added = link_.LinesAdded() - shownLines_;
    const std::deque<std::string>& lines = link_.Shown();
    // The labels above are refreshed even when no lines were added.
    if (added == 0) return;
    // The newest line stays in view, unless the user has scrolled back to read older ones.
    QScrollBar* bar = Lines->verticalScrollBar();
    // Measured before appending; appending moves the maximum.
    const bool following = bar->value() == bar->maximum();
    if (added >= lines.size()) Lines->clear();
    for (std::size_t i = lines.size() - std::min<std::size_t>(added, lines.size()); i < lines.size(); ++i)
      Lines->appendPlainText(ui::FromCodePage(lines[i]));
    shownLines_ = link_.LinesAdded();
    if (following) bar->setValue(bar->maximum());
  }

  QLabel* PortLabel;
  QLabel* ParametresLabel;
  QLabel* ProtocolLabel;
  QLabel* StateLabel;
  QPlainTextEdit* Lines;

 private:
  CSerialLinkX& link_;
  // Starts at 0, so the first Show draws every line the control holds.
  uint64_t shownLines_ = 0;
};

// The link reports events and log lines back to this control. The reopen timer has no Qt parent;
// the destructor disposes of it.
CSerialLinkX::CSerialLinkX()
    : CHostedControl(com::DIID_ISerialLinkX, platform::StringId::AboutSerialLink),
      link_(std::make_unique<serial::PortLink>(static_cast<serial::ILinkEvents&>(*this),
                                               static_cast<serial::ILogPane&>(*this))),
      reopen_(new QTimer) {
  link_->handlerScope = [this](const std::function<void()>& handler) { Guarded(handler); };
  link_->onPortState = [this] {
    CheckLine();
    Changed();
  };
  // The port stays closed until Activate asks for it. Defaults: protocol 1, the default separator,
  // a 20-second timeout.
  link_->SetPortOpenWanted(false);
  link_->Core().SetProtocol(1);
  link_->Core().SetSeparator(serial::kDefaultSeparator);
  link_->Core().SetTimeoutSeconds(20);
  reopen_->setObjectName("ReopenTimer");
  reopen_->setInterval(kReopenInterval);
  // Each tick tries the port again under Guarded.
  QObject::connect(reopen_, &QTimer::timeout, [this] { Guarded([this] { TryReopen(); }); });
}

CSerialLinkX::~CSerialLinkX() {
  // The timer is stopped and disconnected before deleteLater, so no queued tick can reach this
  // object. onPortState is cleared so shutting the link down does not run CheckLine.
  reopen_->stop();
  QObject::disconnect(reopen_, nullptr, nullptr, nullptr);
  reopen_->deleteLater();
  link_->onPortState = nullptr;
  link_->Shutdown(std::chrono::milliseconds(0));
}

void CSerialLinkX::Guarded(const std::function<void()>& handler) {
  // Holding a reference for the call keeps `this` alive even if the handler drops the last outside
  // reference.
  com::ComPtr<CSerialLinkX> keep(this);  // a handler of an event may release the control
  handler();
}

void CSerialLinkX::SettingsChanged() {
  const IniDocument& doc = Settings().Document();
  const std::string section = Section();
  // A PortNo or ProtocolNo that is missing or does not parse becomes 1.
  const int32_t port = ParseIniInt(doc.Get(section, "PortNo").value_or("")).value_or(1);
  const int32_t protocol = ParseIniInt(doc.Get(section, "ProtocolNo").value_or("")).value_or(1);
  link_->Core().SetProtocol(protocol);
  link_->SetPortParametres(doc.Get(section, "PortParametres").value_or(serial::PortLink::kDefaultParametres));
  if (port != link_->PortNo()) lineLog_.Closed();  // another line: its first open is news
  // Once initialised, Activate no longer forces port 1 over the configured one.
  link_->SetInitialised();
  link_->SetPortNo(port);
  CheckLine();
  Changed();
}

std::string CSerialLinkX::Send(const std::string& text) {
  if (!link_->PortOpen()) return "the line " + PortName() + " is not open";
  // The core reports a text the port cannot take as an error while it sends: that is the answer.
  sending_ = true;
  sendError_.clear();
  const serial::SendResult r = link_->Core().Send(platform::FromAnsi(text));
  sending_ = false;
  if (!r.ok) return r.error;
  // Reworded with the sizes. Example: a text of 5000 bytes is answered with its length and
  // kOutSize. Only an error-free send counts in stats_.sent.
  if (sendError_ == "Output buffer too small")
    return "a text of " + std::to_string(text.size()) + " bytes does not fit the line's output buffer (" +
           std::to_string(platform::ComPort::kOutSize) + " bytes)";
  if (sendError_.empty()) ++stats_.sent;
  return sendError_;
}

LinkStatistics CSerialLinkX::Statistics() const {
  LinkStatistics s = stats_;
  // Active and up are read at the moment of the call, not stored.
  s.active = active_;
  s.up = PortOpen();
  return s;
}

std::string CSerialLinkX::PortName() const {
  std::string device;
  try {
    device = platform::ComPort::DevicePath(link_->PortNo());
  } catch (const std::exception&) {
  }
  // Gives "COM3" alone, or "COM3 (device)" when a device path was found.
  return "COM" + std::to_string(link_->PortNo()) + (device.empty() ? std::string() : " (" + device + ")");
}

std::string CSerialLinkX::Reason() {
  // The port's last error names its device first; the line's name already says it.
  std::string reason = link_->Port().LastError();
  const std::size_t colon = reason.find(": ");
  // A reason of the form "/path: text" becomes "text". A reason not starting with '/' is left
  // whole.
  if (colon != std::string::npos && reason.compare(0, 1, "/") == 0) reason.erase(0, colon + 2);
  return reason;
}

void CSerialLinkX::Say(const std::optional<LineStateLog::Line>& line) {
  // Trouble lines go to the host as kLineTrouble, others as kLineNews. No line, no message.
  if (line) FireError(line->trouble ? kLineTrouble : kLineNews, line->text);
}

void CSerialLinkX::SayChange(const std::optional<LineStateLog::Line>& line) {
  // A state change is counted only when lineLog_ returned a line to say.
  if (line) ++stats_.stateChanges;
  Say(line);
}

void CSerialLinkX::CheckLine() {
  // Nothing is reported before the link is initialised. Then: open is reported as opened; inactive
  // closes the log silently; active and previously open is a loss; active and never open is a
  // failed open.
  if (!link_->Initialised()) return;
  if (link_->PortOpen())
    SayChange(lineLog_.Opened(PortName()));
  else if (!active_)
    lineLog_.Closed();
  else if (lineLog_.IsOpen())
    SayChange(lineLog_.Lost(PortName(), Reason()));
  else
    SayChange(lineLog_.OpenFailed(PortName(), Reason()));
}

void CSerialLinkX::OnError(serial::LinkError id, std::string_view error) {
  if (sending_) sendError_ = std::string(error);
  ++stats_.errors;
  // Checksum errors are also counted apart and passed to lineLog_ with a steady-clock time in
  // milliseconds. Every error reaches the host with the link's error id as its code.
  if (id == serial::LinkError::ChecksumError) {
    ++stats_.checksumErrors;
    using namespace std::chrono;
    Say(lineLog_.ChecksumError(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()));
  }
  FireError(static_cast<int32_t>(id), std::string(error));
}

void CSerialLinkX::OnFrame(std::string_view frame) {
  ++stats_.received;
  // A NUL ends a text on the network side, so a frame holding one would be forwarded cut: it is
  // refused whole instead, with its length and where the NUL is.
  const std::size_t nul = frame.find('\0');
  // Example: a frame "AB\0C" is reported as 4 bytes with a NUL at byte 3. The position is 1-based.
  refuseFrame_ = nul != std::string_view::npos;
  if (refuseFrame_)
    Say(LineStateLog::Line{true, "Refused a frame of " + std::to_string(frame.size()) +
                                     " bytes from the line: a NUL byte at byte " + std::to_string(nul + 1) +
                                     " (a NUL would cut the text on the network)"});
}

void CSerialLinkX::OnFrameDropped(std::size_t bytes) {
  Say(LineStateLog::Line{true, "Dropped a frame of more than " + std::to_string(bytes) +
                                   " bytes from the line (no end string within the receive limit); nothing of it "
                                   "was passed on"});
}

void CSerialLinkX::Activate(bool on) {
  active_ = on;
  // Without settings, the link is initialised with port 1, and later SettingsChanged calls still
  // apply the file's port.
  if (!link_->Initialised()) {
    // No settings yet: the defaults, port 1.
    link_->SetInitialised();
    link_->SetPortNo(1);
  }
  link_->SetPortOpenWanted(on);
  // The timer runs only while the port is wanted and not yet open.
  if (on && !link_->PortOpen())
    reopen_->start();
  else
    reopen_->stop();
  CheckLine();
  Changed();
}

void CSerialLinkX::TryReopen() {
  // The timer stops itself once the control is inactive or the port is already open.
  if (!active_ || link_->PortOpen()) {
    reopen_->stop();
    return;
  }
  // Quietly: the loss was reported once; the line is back when its device opens again.
  if (link_->Port().Open() == platform::ComPort::OpenResult::Ok) {
    Add(support::elInfo1, "Port", "The line is open again, port " + std::to_string(link_->PortNo()));
    reopen_->stop();
  }
  CheckLine();
  Changed();
}

void CSerialLinkX::Add(support::TEventLevel level, std::string_view sender, std::string_view description) {
  // This control keeps no configuration of its own to save: the core's change notices say nothing here.
  if (level == support::elInfo2 && sender == "Configuration change") return;
  std::string line = QTime::currentTime().toString("HH:mm:ss.zzz").toStdString() + "  " + std::string(sender) +
                     "  " + serial::NamedControls(description);
  // Warnings and alarms are marked with "(!)".
  if (level == support::elWarning || level == support::elAlarm) line += "  (!)";
  shown_.push_back(line);
  ++linesAdded_;
  // The deque keeps at most kShownLines lines while linesAdded_ keeps counting; the page relies on
  // that difference.
  if (shown_.size() > kShownLines) shown_.pop_front();
  RequestRefresh();
  // A line that went away: keep trying while the link is active.
  if (active_ && !link_->PortOpen() && !reopen_->isActive()) reopen_->start();
}

void CSerialLinkX::Changed() { RequestRefresh(); }

// Only a page that MakeWindow has made is redrawn.
void CSerialLinkX::RefreshWindow() {
  if (page_) page_->Show();
}

QWidget* CSerialLinkX::MakeWindow() {
  page_ = new SerialLinkPage(*this);
  return page_;
}

HRESULT CSerialLinkX::GetIDOfName(std::u16string_view name, DISPID& id) { return Table().GetIDOfName(name, id); }

// Both dispatch entry points defer to the shared Table.
HRESULT CSerialLinkX::Invoke(DISPID id, InvokeKind kind, std::vector<Variant>& args, Variant* result, BStr* errorText) {
  return Table().Invoke(*this, id, kind, args, result, errorText);
}

}  // namespace qor::router
