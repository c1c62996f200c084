#include "messenger_test/TPostriderDlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "messenger/Address.h"
#include "messenger/PostriderWidgets.h"
#include "platform/net/LocalAddress.h"
#include "platform/ui/QtPrompts.h"
#include "platform/ui/QtText.h"
#include "platform/ui/ScreenFit.h"

namespace qor::tpostrider {

namespace {


// The file whose version block the program's about box shows: the running program.
std::string ProgramFile() { return ui::ToFileName(QCoreApplication::applicationFilePath()); }

}  // namespace

CTPostriderDlg::CTPostriderDlg(const StartOptions& options, QWidget* parent) : QDialog(parent) {
  setObjectName("TPostriderDlg");
  setWindowTitle("Post Rider - Test Program");
  setWindowIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
  setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
  versionFile_ = ProgramFile();
  StartControls(options);
  BuildWindow();
  HearMessenger();
  connect(&autosend_, &QTimer::timeout, this, [this] { SendMessage(); });

  // What the controls hold, into the fields.
  Guarded([this, &options] {
    MeEdit->setText(ui::FromCodePage(messenger_->LocalComputerAndPortName()));
    RemoteEdit->setText(ui::FromCodePage(messenger_->RemoteComputerAndPortName()));
    TimeoutEdit->setText(QString::number(messenger_->SendTimeout()));
    QueueWarningSizeEdit->setText(QString::number(messenger_->QueueSizeThreshold()));
    if (options.local)
      ListenerRestarted();
    else
      ShowCanReceive();
  });
  PeriodEdit->setText(QString::number(kDefaultPeriodMs));
  if (std::optional<Taken> taken = TakeFields()) applied_ = *taken;
  ShowCounters();
  ApplyOptions(options);
}

CTPostriderDlg::~CTPostriderDlg() {
  autosend_.stop();
  // Each control takes its window out of the layout as it goes.
  messenger_.reset();
  log_.reset();
}

void CTPostriderDlg::StartControls(const StartOptions& options) {
  log_ = std::make_unique<hosts::TChronicleX>(hosts::Encoding::Ansi);
  messenger_ = std::make_unique<hosts::CPostrider>(hosts::Encoding::Ansi);
  // The state the dialog keeps for them. A local address from the command line takes the place of
  // the default one, so that the program never listens on a port it was told not to use.
  log_->SetMaxNoOfEvents(kLogCapacity);
  log_->SetTimeCaption("Time");
  log_->SetEventCaption("Event");
  log_->SetFontName("MS Sans Serif");  // in 8 points, as the log starts
  log_->SetBackColor(0x80000005u);     // the window background
  // Every level the program logs is shown, the acknowledgements' level 2 too (the log would hide it).
  log_->SetFilterLevel({-1, 0, 1, 2});
  if (!options.tlsCert.empty()) {
    // Before the listener starts: with TLS asked for, never a plain one, not even for a moment.
    messenger_->SetTlsCertificate(options.tlsCert);
    messenger_->SetTlsKey(options.tlsKey);
    messenger_->SetTlsCa(options.tlsCa);
    if (!messenger_->SetTls(true)) throw std::runtime_error("TLS cannot be used: " + messenger_->TlsError());
  }
  messenger_->SetLocalComputerAndPortName(options.local.value_or(kDefaultLocal));
  messenger_->SetRemoteComputerAndPortName(kDefaultRemote);
  messenger_->SetSendTimeout(kDefaultTimeout);
  messenger_->SetQueueSizeThreshold(kDefaultQueueWarning);
}

void CTPostriderDlg::BuildWindow() {
  // Sizes in the dialog units of the original layout, from the dialog's font.
  const int dluX = std::max(1, fontMetrics().averageCharWidth()), dluY = fontMetrics().height();
  auto wide = [dluX](int units) { return units * dluX / 4; };
  auto high = [dluY](int units) { return units * dluY / 8; };

  auto edit = [this, wide](const char* name, int units, bool digits, bool readOnly = false) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setFixedWidth(wide(units));
    if (digits) e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    e->setReadOnly(readOnly);
    return e;
  };
  auto button = [this, wide](const char* name, const char* caption, int units) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setMinimumWidth(wide(units));
    // Enter confirms the field it is typed in; it sends only from the message field (below).
    b->setAutoDefault(false);
    return b;
  };
  auto check = [this](const char* name, const char* caption) {
    auto* c = new QCheckBox(caption, this);
    c->setObjectName(name);
    return c;
  };
  auto group = [this](const char* name, const char* caption) {
    auto* g = new QGroupBox(caption, this);
    g->setObjectName(name);
    return g;
  };
  auto label = [](const char* caption) { return new QLabel(caption); };

  MessageEdit = edit("MessageEdit", 184, false);
  MessageEdit->setMinimumWidth(MessageEdit->width());
  MessageEdit->setMaximumWidth(QWIDGETSIZE_MAX);
  SendButton = button("SendButton", "&Send", 40);
  ClearButton = button("ClearButton", "&Clear", 50);
  RecvEdit = edit("RecvEdit", 40, false, true);
  SentEdit = edit("SentEdit", 40, false, true);
  AckEdit = edit("AckEdit", 40, false, true);
  ErrorEdit = edit("ErrorEdit", 40, false, true);
  QueueWarningEdit = edit("QueueWarningEdit", 40, false, true);
  EchoCheckBox = check("EchoCheckBox", "Echo received message");
  PeriodEdit = edit("PeriodEdit", 96, true);
  AutosendCheckBox = check("AutosendCheckBox", "Autosend");
  TimeoutEdit = edit("TimeoutEdit", 96, true);
  RemoteEdit = edit("RemoteEdit", 96, false);
  MeEdit = edit("MeEdit", 96, false);
  QueueWarningSizeEdit = edit("QueueWarningSizeEdit", 84, true);
  GetSizeButton = button("GetSizeButton", "Get size", 37);
  QueueSizeEdit = edit("QueueSizeEdit", 84, false, true);
  CanReceiveCheckBox = check("CanReceiveCheckBox", "CanReceive");
  CanReceiveCheckBox->setEnabled(false);

  // The system menu's two entries, as a menu of the dialog's own.
  auto* menuBar = new QMenuBar(this);
  menuBar->setObjectName("MenuBar");
  QMenu* help = menuBar->addMenu("&Help");
  AboutAction = help->addAction("&About TPostrider...");
  AboutAction->setObjectName("AboutAction");
  help->addSeparator();
  AboutMessengerAction = help->addAction("About &Postrider ActiveX Control...");
  AboutMessengerAction->setObjectName("AboutMessengerAction");

  // The event log fills the top.
  auto* logHost = new QWidget(this);
  logHost->setObjectName("EventLog");
  // The log gives way on a small screen; the dialog opens at the design's height where there is room.
  logHost->setMinimumSize(wide(324), high(kLogMinimumUnits));
  auto* logLayout = new QVBoxLayout(logHost);
  logLayout->setContentsMargins(0, 0, 0, 0);
  if (QWidget* w = log_->Window()) {
    logLayout->addWidget(w);
    // Wide enough, in the log's own font, for its columns as it fitted them and an outcome line
    // whole, message id included.
    if (auto* view = w->findChild<QTableView*>("ListView")) {
      const QHeaderView* header = view->horizontalHeader();
      const int columns = header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2);
      const std::string outcome = OutcomeText(99999, kMaxTimeout * 1000, kMaxTimeout * 1000);
      const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 2;
      const int event = view->fontMetrics().horizontalAdvance(ui::FromCodePage(outcome)) + margin;
      const int scrollBar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
      logHost->setMinimumWidth(std::max(logHost->minimumWidth(), columns + event + scrollBar + 2 * view->frameWidth()));
    }
  }

  auto* messageGroup = group("MessageGroup", "Message string");
  auto* ml = new QHBoxLayout(messageGroup);
  ml->addWidget(MessageEdit, 1);
  ml->addWidget(SendButton);
  auto* logGroup = group("LogGroup", "Log");
  auto* ll = new QHBoxLayout(logGroup);
  ll->addWidget(ClearButton);
  auto* messageRow = new QHBoxLayout;
  messageRow->addWidget(messageGroup, 1);
  messageRow->addWidget(logGroup);

  auto* statistics = group("StatisticsGroup", "Statistics");
  auto* sl = new QGridLayout(statistics);
  sl->addWidget(label("Recv"), 0, 0);
  sl->addWidget(RecvEdit, 0, 1);
  sl->addWidget(label("Sent"), 1, 0);
  sl->addWidget(SentEdit, 1, 1);
  sl->addWidget(label("Ack"), 0, 3);
  sl->addWidget(AckEdit, 0, 4);
  sl->addWidget(label("Error"), 1, 3);
  sl->addWidget(ErrorEdit, 1, 4);
  sl->addWidget(label("Queue warning"), 0, 6, 2, 1);
  sl->addWidget(QueueWarningEdit, 0, 7, 2, 1);
  sl->setColumnMinimumWidth(2, wide(16));
  sl->setColumnMinimumWidth(5, wide(16));
  sl->setColumnStretch(8, 1);

  auto* test = group("TestGroup", "Test");
  auto* tl = new QGridLayout(test);
  tl->addWidget(EchoCheckBox, 0, 0, 1, 3);
  tl->addWidget(label("Period"), 1, 0);
  tl->addWidget(PeriodEdit, 1, 1);
  tl->addWidget(AutosendCheckBox, 1, 2);
  auto* messengerHost = new QWidget(this);
  messengerHost->setObjectName("Messenger");
  messengerHost->setFixedSize(wide(67), high(31));
  auto* hl = new QVBoxLayout(messengerHost);
  hl->setContentsMargins(0, 0, 0, 0);
  if (QWidget* w = messenger_->Window()) hl->addWidget(w);
  tl->addWidget(messengerHost, 0, 3, 2, 1);
  tl->setColumnMinimumWidth(2, wide(64));
  tl->setColumnStretch(4, 1);

  auto* connection = group("ConnectionGroup", "Connection");
  auto* cl = new QGridLayout(connection);
  cl->addWidget(label("Timeout "), 0, 0);
  cl->addWidget(TimeoutEdit, 0, 1);
  cl->addWidget(label("Remote"), 1, 0);
  cl->addWidget(RemoteEdit, 1, 1);
  cl->addWidget(label("Me"), 2, 0);
  cl->addWidget(MeEdit, 2, 1);
  cl->addWidget(label("Queue warning size"), 0, 2);
  cl->addWidget(QueueWarningSizeEdit, 0, 3);
  cl->addWidget(GetSizeButton, 1, 2, Qt::AlignLeft);
  cl->addWidget(QueueSizeEdit, 1, 3);
  cl->addWidget(CanReceiveCheckBox, 2, 2);
  cl->setColumnStretch(4, 1);

  // Everything below the menu scrolls when the screen is smaller than the dialog needs (a small
  // screen, a large font); the log gives way first.
  auto* contents = new QWidget;
  contents->setObjectName("Contents");
  auto* layout = new QVBoxLayout(contents);
  layout->addWidget(logHost, 1);
  layout->addLayout(messageRow);
  layout->addWidget(statistics);
  layout->addWidget(test);
  layout->addWidget(connection);
  auto* area = new QScrollArea(this);
  area->setObjectName("ContentsScroll");
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidget(contents);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setMenuBar(menuBar);
  outer->addWidget(area);
  // The design's size: the log at its full height.
  const QSize hint = layout->sizeHint();
  // and room for a vertical scroll bar, should the screen be lower than that.
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
  resize(hint.width() + scrollBar,
         menuBar->sizeHint().height() + hint.height() + high(kLogDesignUnits) - high(kLogMinimumUnits));

  // Changes of the fields; the edits count as changed when their editing finishes (Enter, or the
  // focus leaving them), the boxes when clicked.
  auto onEdit = [this](QLineEdit* e, Field f) {
    connect(e, &QLineEdit::editingFinished, this, [this, f] { FieldChanged(f); });
  };
  onEdit(MessageEdit, Field::Message);
  onEdit(PeriodEdit, Field::Period);
  onEdit(TimeoutEdit, Field::Timeout);
  onEdit(RemoteEdit, Field::Remote);
  onEdit(MeEdit, Field::Me);
  onEdit(QueueWarningSizeEdit, Field::QueueWarningSize);
  connect(EchoCheckBox, &QCheckBox::clicked, this, [this] { FieldChanged(Field::Echo); });
  connect(AutosendCheckBox, &QCheckBox::clicked, this, [this] { FieldChanged(Field::Autosend); });
  connect(SendButton, &QPushButton::clicked, this, [this] { SendMessage(); });
  connect(MessageEdit, &QLineEdit::returnPressed, this, [this] { SendMessage(); });
  connect(ClearButton, &QPushButton::clicked, this, [this] { ClearAll(); });
  connect(GetSizeButton, &QPushButton::clicked, this, [this] { GetSize(); });
  connect(AboutAction, &QAction::triggered, this, [this] { ShowAbout(); });
  connect(AboutMessengerAction, &QAction::triggered, this, [this] { ShowMessengerAbout(); });
}

void CTPostriderDlg::HearMessenger() {
  messenger_->OnReceive = [this](const std::string& from, const std::string& command) {
    Guarded([&] {
      AddToLog(tally_.Receive(from, command));
      // The echo goes where Send sends: the default receiver, or a destination tag in the command.
      if (EchoCheckBox->isChecked()) {
        messenger_->Send(command);
        tally_.Sent();
      }
      ShowCounters();
    });
  };
  messenger_->OnMessageAck = [this](int32_t id, int32_t msQueue, int32_t msNet) {
    Guarded([&] {
      AddToLog(tally_.MessageAck(id, msQueue, msNet));
      ShowCounters();
    });
  };
  messenger_->OnMessageError = [this](int32_t id, int32_t msQueue, int32_t msNet) {
    Guarded([&] {
      AddToLog(tally_.MessageError(id, msQueue, msNet));
      ShowCounters();
    });
  };
  messenger_->OnQueueSize = [this](const std::string& computerAndPort, int32_t queueSize) {
    Guarded([&] {
      AddToLog(tally_.QueueSize(computerAndPort, queueSize));
      ShowCounters();
    });
  };
}

void CTPostriderDlg::ApplyOptions(const StartOptions& o) {
  // As if typed, field by field; the local address is in place already.
  if (o.remote) {
    RemoteEdit->setText(ui::FromCodePage(*o.remote));
    FieldChanged(Field::Remote);
  }
  if (o.timeout) {
    TimeoutEdit->setText(QString::number(*o.timeout));
    FieldChanged(Field::Timeout);
  }
  if (o.message) {
    MessageEdit->setText(ui::FromCodePage(*o.message));
    FieldChanged(Field::Message);
  }
  if (o.echo) {
    EchoCheckBox->setChecked(true);
    FieldChanged(Field::Echo);
  }
  if (o.autosendMs) {
    PeriodEdit->setText(QString::number(*o.autosendMs));
    FieldChanged(Field::Period);
    AutosendCheckBox->setChecked(true);
    FieldChanged(Field::Autosend);
  }
}

std::optional<CTPostriderDlg::Taken> CTPostriderDlg::TakeFields() {
  auto refused = [this](QLineEdit* field, const std::string& message) {
    Refuse(field, message);
    return std::nullopt;
  };
  // In the order of the dialog's fields.
  std::optional<int32_t> period = ReadInteger(ui::ToCodePage(PeriodEdit->text()));
  if (!period) return refused(PeriodEdit, kIntegerMessage);
  std::optional<int32_t> timeout = ReadInteger(ui::ToCodePage(TimeoutEdit->text()));
  if (!timeout) return refused(TimeoutEdit, kIntegerMessage);
  if (!TimeoutInRange(*timeout)) return refused(TimeoutEdit, RangeMessage(kMinTimeout, kMaxTimeout));
  std::optional<int32_t> queueWarningSize = ReadInteger(ui::ToCodePage(QueueWarningSizeEdit->text()));
  if (!queueWarningSize) return refused(QueueWarningSizeEdit, kIntegerMessage);
  Taken t;
  t.period = *period;
  t.timeout = *timeout;
  t.queueWarningSize = *queueWarningSize;
  t.remote = ui::ToCodePage(RemoteEdit->text());
  t.me = ui::ToCodePage(MeEdit->text());
  return t;
}

void CTPostriderDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Once the window manager has framed it: the whole dialog on a screen.
  ui::KeepOnScreenWhenFramed(this);
}

void CTPostriderDlg::Refuse(QLineEdit* field, const std::string& message) {
  refusing_ = true;
  Prompts().MessageBox("TPostrider", message, ui::MessageButtons::Ok, ui::MessageIcon::Warning);
  refusing_ = false;
  field->setFocus();
  field->selectAll();
}

void CTPostriderDlg::FieldChanged(Field field) {
  // The focus leaving a field while the message is up is no change of its own.
  if (refusing_) return;
  std::optional<Taken> taken = TakeFields();
  if (!taken) {
    // A box clicked meanwhile was not taken either: it shows what holds.
    if (field == Field::Autosend) AutosendCheckBox->setChecked(autosend_.isActive());
    if (field == Field::Echo) EchoCheckBox->setChecked(!EchoCheckBox->isChecked());
    return;
  }
  Guarded([&] {
    if (field == Field::Timeout || taken->timeout != applied_.timeout) messenger_->SetSendTimeout(taken->timeout);
    if (field == Field::Remote || taken->remote != applied_.remote) messenger_->SetRemoteComputerAndPortName(taken->remote);
    // Setting the address restarts the listener, dropping the messages half received: only for
    // an address that changed, or Enter in the field while nothing listens (to try again).
    if (taken->me != applied_.me || (field == Field::Me && !messenger_->CanReceive())) {
      messenger_->SetLocalComputerAndPortName(taken->me);
      ListenerRestarted();
    }
    if (field == Field::QueueWarningSize || taken->queueWarningSize != applied_.queueWarningSize)
      messenger_->SetQueueSizeThreshold(taken->queueWarningSize);
    if (!AutosendCheckBox->isChecked())
      autosend_.stop();
    else if (field == Field::Autosend || field == Field::Period || taken->period != applied_.period ||
             !autosend_.isActive())
      autosend_.start(TimerInterval(taken->period));
    applied_ = *taken;
  });
}

void CTPostriderDlg::SendMessage() {
  Guarded([this] {
    messenger_->Send(ui::ToCodePage(MessageEdit->text()));  // the id is not used
    tally_.Sent();
    ShowCounters();
  });
}

void CTPostriderDlg::GetSize() {
  Guarded([this] { QueueSizeEdit->setText(QString::number(messenger_->GetQueueSize(ui::ToCodePage(RemoteEdit->text())))); });
}

void CTPostriderDlg::ClearAll() {
  tally_.Clear();
  ShowCounters();
  Guarded([this] { log_->Clear(); });
}

void CTPostriderDlg::ShowAbout() {
  messenger::CPostriderAboutDlg box(this, versionFile_, "About TPostrider");
  box.setObjectName("AboutTPostrider");
  if (runDialog_)
    runDialog_(box);
  else
    box.exec();
}

void CTPostriderDlg::ShowMessengerAbout() {
  Guarded([this] { messenger_->AboutBox(); });
}

void CTPostriderDlg::AddToLog(const LogEntry& entry) {
  log_->Add(entry.level, entry.sender, entry.description);
  if (onLogLine) onLogLine(entry);
}

void CTPostriderDlg::ShowCounters() {
  const Counters& c = tally_.Get();
  RecvEdit->setText(QString::number(c.received));
  SentEdit->setText(QString::number(c.sent));
  AckEdit->setText(QString::number(c.acknowledged));
  ErrorEdit->setText(QString::number(c.errors));
  QueueWarningEdit->setText(QString::number(c.queueWarnings));
}

void CTPostriderDlg::ShowCanReceive() { CanReceiveCheckBox->setChecked(messenger_->CanReceive()); }

void CTPostriderDlg::ListenerRestarted() {
  ShowCanReceive();
  if (CanReceiveCheckBox->isChecked()) return;
  // The messenger only says that it does not listen; a probe of the same port says why.
  const std::string address = messenger_->LocalComputerAndPortName();
  const std::string normalized = messenger::NormalizeComputerAndPort(address);
  const int error = normalized.empty()
                        ? 0
                        : net::ListenProbe(static_cast<uint16_t>(std::stoi(normalized.substr(normalized.find(':') + 1))));
  std::fprintf(stderr, "TPostrider: %s\n", CannotListenLine(address, error).c_str());
}

ui::IPrompts& CTPostriderDlg::Prompts() {
  if (prompts_) return *prompts_;
  if (!qtPrompts_) qtPrompts_ = std::make_unique<ui::QtPrompts>(this);
  return *qtPrompts_;
}

void CTPostriderDlg::Guarded(const std::function<void()>& work) {
  // A control that fails a call says why; the dialog carries on, as it does after any event.
  try {
    work();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "TPostrider: %s\n", e.what());
  }
}

}  // namespace qor::tpostrider
