#include "router/app/TfrmMain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QStyle>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "event_log/EventLogFile.h"
#include "support/VersionInfo.h"
#include "messenger/Address.h"
#include "router/hosted/HostedEvents.h"
#include "messenger/PeerFilter.h"
#include "platform/net/LocalAddress.h"
#include "platform/com/Identifiers.h"
#include "platform/fs/InstallDirs.h"
#include "platform/io/Journal.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/QtText.h"
#include "platform/ui/ScreenFit.h"

namespace qor::router {

using namespace automation;

namespace {

// The pages of a tab widget, each a plain widget with a layout.
QWidget* AddPage(QTabWidget* tabs, const char* name, const char* caption) {
  auto* page = new QWidget;
  page->setObjectName(name);
  tabs->addTab(page, caption);
  return page;
}

// The page's contents in a scroll area: on a small screen the window may be smaller than what the
// page holds, and the page scrolls rather than drawing its rows over each other.
QWidget* Scrolling(QWidget* page) {
  auto* area = new QScrollArea(page);
  area->setObjectName(page->objectName() + "Scroll");
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  auto* contents = new QWidget;
  contents->setObjectName(page->objectName() + "Contents");
  area->setWidget(contents);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(area);
  return contents;
}

QWidget* Embedded(QWidget* window) {
  if (window) window->setParent(nullptr);
  return window;
}

}  // namespace

// --- the window ------------------------------------------------------------------------------

TfrmMain::TfrmMain(const RelayArguments& arguments, ui::IPrompts* prompts)
    : log_(std::make_unique<hosts::TChronicleX>(hosts::Encoding::Ansi)),
      tagDepot_(std::make_unique<TTagDepot>(hosts::Encoding::Ansi)),
      routeGrid_(std::make_unique<TRouteGrid>(hosts::Encoding::Ansi)),
      serial_(std::make_unique<TSerialLinkX>(hosts::Encoding::Ansi)),
      tcpIn_(std::make_unique<TNetLink2X>(hosts::Encoding::Ansi)),
      out_(std::make_unique<TNetLink2X>(hosts::Encoding::Ansi)),
      cmdInt_(std::make_unique<TNetLink2X>(hosts::Encoding::Ansi)),
      core_(*this, *this, *this, *this),
      prompts_(prompts),
      qtPrompts_(this) {
  setObjectName("frmMain");
  setWindowTitle("QorRelay");
  // The links as the window's design creates them.
  serial_->SetTimeout(20);
  serial_->SetSeparator(59);
  serial_->SetChecksum(false);
  for (TNetLink2X* link : {tcpIn_.get(), out_.get(), cmdInt_.get()}) {
    link->SetTimeout(20);
    link->SetSeparator(59);
    link->SetChecksum(false);
  }
  core_.SetClock([] {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  });
  WireLink(*serial_, RouterCore::Assembler::In, nullptr);
  WireLink(*tcpIn_, RouterCore::Assembler::In, tcpIn_.get());
  WireLink(*out_, RouterCore::Assembler::Out, out_.get());
  WireLink(*cmdInt_, RouterCore::Assembler::CmdInt, cmdInt_.get());
  if (arguments.logFile == "-") {
    // Every event log line on standard output too, as its log file has it, flushed, in UTF-8 (the
    // journal's and the terminal's encoding; the file and the wire keep the components' code page).
    // When standard output is the journal, each line carries its priority, so that
    // `journalctl -p warning` lists exactly the problems.
    const bool journal = platform::IsJournalStream(STDOUT_FILENO);
    log_->OnAddEvent = [journal](const hosts::EventLog::Event& e) {
      std::string line = eventlog::FormatLogLine({e.level, e.when, e.sender, e.description}, {});
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      line = platform::ToUtf8(platform::FromAnsi(line));
      std::printf("%s%s\n", journal ? (e.level == 0 ? "<4>" : "<6>") : "", line.c_str());
      std::fflush(stdout);
    };
  }
  metrics_ = std::make_unique<MetricsServer>([this] { return MetricsPage(Metrics()); },
                                             [this](int32_t level, const std::string& text) { Add(level, "Metrics", text); });
  // The settings file's problems are never silent.
  // (The links report the same file's problems: each text once per reading of the settings.)
  tagDepot_->OnError = [this](int32_t, const std::string& text) {
    if (settingsSaid_.insert(text).second) Add(0, "Settings", text);
  };
  BuildWindow();

  // Start-up: the pages, the log's captions, the module view.
  PageControl->setCurrentWidget(CommunicationPage);
  ConfigPages->setCurrentIndex(0);
  RouterPages->setCurrentIndex(0);
  log_->SetTimeCaption("Time");
  log_->SetEventCaption("Event");
  log_->SetSenderCaption("Sent/Received");
  log_->SetMaxNoOfEvents(50);
  if (!arguments.logFile.empty() && arguments.logFile != "-") {
    // Written here rather than by the event log control, which stops writing for good at its first
    // failure: a service's file that was unwritable for a while is taken up again by the next line.
    logFile_ = std::make_unique<RelayLogFile>(arguments.logFile);
    log_->OnAddEvent = [this](const hosts::EventLog::Event& e) { logFile_->Add(e); };
  }
  const struct {
    const char* name;
    const com::Guid& clsid;
  } modules[] = {{"NetLink2", com::CLSID_NetLink2X},   {"SerialLink", com::CLSID_SerialLinkX},
                 {"ChronicleX", com::CLSID_ChronicleX}, {"TagDepot", com::CLSID_TagDepot},
                 {"Postrider", com::CLSID_PostriderCtrl}, {"RouteGridX", com::CLSID_RouteGrid}};
  for (const auto& m : modules) VersionInfoView->AddModule(m.name, m.clsid.ToString());

  if (!arguments.hasSettings) {
    PageControl->setCurrentWidget(ConfigurationPage);
    Prompts().MessageBox("QorRelay", "No .ini file is defined", ui::MessageButtons::Ok, ui::MessageIcon::Warning);
    return;
  }
  if (!arguments.settingsFile.empty()) {
    IniFileEdit->setText(ui::FromFileName(arguments.settingsFile));
    PointControlsAtFile(arguments.settingsFile);
    LoadSettings();
  }
  hideAtFirstShow_ = arguments.hide;
}

void TfrmMain::Note(const std::string& text) { Add(1, "QorRelay", text); }

TfrmMain::~TfrmMain() {
  // The controls' windows belong to the controls: take them out before the window goes.
  for (QWidget* w : {log_->Window(), serial_->Window(), tcpIn_->Window(), out_->Window(), cmdInt_->Window(),
                     routeGrid_->Window()})
    if (w) w->setParent(nullptr);
  for (THostedX* link : std::initializer_list<THostedX*>{serial_.get(), tcpIn_.get(), out_.get(), cmdInt_.get()}) {
    link->OnPacketStart = nullptr;
    link->OnCommand = nullptr;
    link->OnValue = nullptr;
    link->OnPacketEnd = nullptr;
    link->OnError = nullptr;
  }
}

void TfrmMain::WireLink(THostedX& link, RouterCore::Assembler a, TNetLink2X* net) {
  const bool serial = net == nullptr;
  link.OnPacketStart = [this, a, net](const std::string& source) {
    if (net)
      core_.PacketStart(a, source, net->PeerAddress());
    else
      core_.PacketStart(a, RouterCore::kSerialSource);
  };
  link.OnCommand = [this, a](const std::string& command) { core_.Command(a, command); };
  link.OnValue = [this, a](const std::string& name, const std::string& value) { core_.Value(a, name, value); };
  link.OnPacketEnd = [this, a, serial](const std::string& source) {
    core_.PacketEnd(a, serial ? RouterCore::kSerialSource : source);
  };
  link.OnError = [this, serial](int32_t id, const std::string& text) {
    // The serial line's own state lines are QorRelay's to log; a settings problem (a wrong
    // ListenAddress or AllowedPeers) is a warning, once per reading; every other error keeps the
    // router's rule.
    if (id == kLineNews || id == kLineTrouble)
      Add(id == kLineNews ? 1 : 0, serial ? RouterCore::kSerialSource : "TCP/IP communication", text);
    else if (id == kSettingsError && settingsSaid_.insert(text).second)
      Add(0, "Settings", text);
    else if (id != kSettingsError)
      core_.Error(id, text);
  };
}

void TfrmMain::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  layout->addWidget(PageControl);
  btnHelp = new QPushButton("Help", this);
  btnHelp->setObjectName("btnHelp");
  btnHelp->setToolTip("QorRelay's help (F1)");
  PageControl->setCornerWidget(btnHelp);
  connect(btnHelp, &QPushButton::clicked, this, [this] { OpenHelp(); });
  auto* f1 = new QShortcut(QKeySequence::HelpContents, this);
  connect(f1, &QShortcut::activated, this, [this] { OpenHelp(); });

  // "Communication": the event log.
  CommunicationPage = AddPage(PageControl, "CommunicationPage", "Communication");
  auto* communication = new QVBoxLayout(CommunicationPage);
  communication->addWidget(Embedded(log_->Window()));

  // "Configuration": the general group, then the router's and the command interface's pages.
  ConfigurationPage = AddPage(PageControl, "ConfigurationPage", "Configuration");
  auto* config = new QVBoxLayout(Scrolling(ConfigurationPage));
  auto* general = new QGroupBox("General", ConfigurationPage);
  general->setObjectName("GeneralGroupBox");
  auto* form = new QFormLayout(general);
  auto named = [](auto* w, const char* name) {
    w->setObjectName(name);
    return w;
  };
  IniFileEdit = named(new QLineEdit(general), "IniFileEdit");
  IniFileEdit->setReadOnly(true);
  btnBrowse = named(new QPushButton("...", general), "btnBrowse");
  btnBrowse->setFixedWidth(btnBrowse->fontMetrics().horizontalAdvance("...") + 24);
  auto* iniRow = new QHBoxLayout;
  iniRow->addWidget(IniFileEdit);
  iniRow->addWidget(btnBrowse);
  form->addRow("Ini file:", iniRow);
  RootEdit = named(new QLineEdit(general), "RootEdit");
  btnSet = named(new QPushButton("Set", general), "btnSet");
  auto* rootRow = new QHBoxLayout;
  rootRow->addWidget(RootEdit);
  rootRow->addWidget(btnSet);
  form->addRow("Root:", rootRow);
  ConfirmCloseCheckBox = named(new QCheckBox("Confirm close", general), "ConfirmCloseCheckBox");
  SendUnknownCmdCheckBox =
      named(new QCheckBox("Send response to unknown/invalid commands", general), "SendUnknownCmdCheckBox");
  SendRouterResponseCheckBox = named(new QCheckBox("Route response messages", general), "SendRouterResponseCheckBox");
  form->addRow(ConfirmCloseCheckBox);
  form->addRow(SendUnknownCmdCheckBox);
  form->addRow(SendRouterResponseCheckBox);
  AppNameCheckBox = named(new QCheckBox("Application name:", general), "AppNameCheckBox");
  AppNameEdit = named(new QLineEdit(general), "AppNameEdit");
  form->addRow(AppNameCheckBox, AppNameEdit);
  config->addWidget(general);

  ConfigPages = named(new QTabWidget(ConfigurationPage), "ConfigPages");
  config->addWidget(ConfigPages, 1);
  QWidget* routerPage = AddPage(ConfigPages, "RouterPage", "Router");
  RouterPages = named(new QTabWidget(routerPage), "RouterPages");
  (new QVBoxLayout(routerPage))->addWidget(RouterPages);

  QWidget* inPage = AddPage(RouterPages, "InPage", "In");
  auto* in = new QVBoxLayout(inPage);
  ActivateRS232RadioButton =
      named(new QRadioButton("Activate RS-232 communication", inPage), "ActivateRS232RadioButton");
  ActivateTcpIpRadioButton =
      named(new QRadioButton("Activate TCP/IP communication", inPage), "ActivateTcpIpRadioButton");
  inputGroup_ = new QButtonGroup(this);
  inputGroup_->addButton(ActivateRS232RadioButton);
  inputGroup_->addButton(ActivateTcpIpRadioButton);
  SpyCheckBox = named(new QCheckBox("Send messages without routing information to remote computer", inPage),
                      "SpyCheckBox");
  in->addWidget(ActivateRS232RadioButton);
  in->addWidget(ActivateTcpIpRadioButton);
  in->addWidget(SpyCheckBox);
  InPages = named(new QTabWidget(inPage), "InPages");
  in->addWidget(InPages, 1);
  QWidget* rs232 = AddPage(InPages, "RS232Page", "RS-232");
  (new QVBoxLayout(rs232))->addWidget(Embedded(serial_->Window()));
  QWidget* netLink = AddPage(InPages, "NetLinkPage", "NetLink");
  (new QVBoxLayout(netLink))->addWidget(Embedded(tcpIn_->Window()));

  QWidget* outPage = AddPage(RouterPages, "OutPage", "Out");
  auto* outLayout = new QVBoxLayout(outPage);
  ActivateTCPIPOUTCheckBox = named(new QCheckBox("ActivateTCP/IP communication", outPage), "ActivateTCPIPOUTCheckBox");
  outLayout->addWidget(ActivateTCPIPOUTCheckBox);
  outLayout->addWidget(Embedded(out_->Window()), 1);

  QWidget* tablePage = AddPage(RouterPages, "RoutingTablePage", "Routing table");
  (new QVBoxLayout(tablePage))->addWidget(Embedded(routeGrid_->Window()));

  QWidget* cmdPage = AddPage(ConfigPages, "CommandInterfacePage", "Command interface");
  auto* cmdLayout = new QVBoxLayout(cmdPage);
  ActivateTCPIPCmdIntCheckBox =
      named(new QCheckBox("ActivateTCP/IP communication", cmdPage), "ActivateTCPIPCmdIntCheckBox");
  cmdLayout->addWidget(ActivateTCPIPCmdIntCheckBox);
  cmdLayout->addWidget(Embedded(cmdInt_->Window()), 1);

  // "About": the program's about frame and the module view.
  AboutPage = AddPage(PageControl, "AboutPage", "About");
  auto* about = new QVBoxLayout(Scrolling(AboutPage));
  FrameAbout = new support::TFrameAbout(AboutPage);
  about->addWidget(FrameAbout);
  VersionInfoView = new TVersionInfoView(AboutPage);
  about->addWidget(VersionInfoView, 1);

  // The design's size, or more where the pages' texts need it; a settings file may give another.
  resize(QSize(kDesignWidth, kDesignHeight).expandedTo(RoomForPages()));

  // The design state: confirm close and routing without information on, the rest off.
  ConfirmCloseCheckBox->setChecked(true);
  SpyCheckBox->setChecked(true);
  UpdateOptions();

  connect(btnBrowse, &QPushButton::clicked, this, [this] {
    SaveSettings();
    if (auto file = Prompts().OpenOrNewFile("Open", ui::ToFileName(QDir::currentPath()), "Ini-files|*.ini"))
      ChooseSettingsFile(*file);
  });
  connect(btnSet, &QPushButton::clicked, this, [this] { SetRootFromEdit(); });
  for (QCheckBox* box : {SendUnknownCmdCheckBox, SendRouterResponseCheckBox, SpyCheckBox})
    connect(box, &QCheckBox::toggled, this, [this] { UpdateOptions(); });
  connect(ActivateRS232RadioButton, &QRadioButton::toggled, this, [this](bool on) {
    if (on) ChooseInput();
  });
  connect(ActivateTcpIpRadioButton, &QRadioButton::toggled, this, [this](bool on) {
    if (on) ChooseInput();
  });
  connect(ActivateTCPIPOUTCheckBox, &QCheckBox::toggled, this, [this](bool on) { out_->Activate(on); });
  connect(ActivateTCPIPCmdIntCheckBox, &QCheckBox::toggled, this, [this](bool on) { cmdInt_->Activate(on); });
  connect(AppNameCheckBox, &QCheckBox::toggled, this, [this] { ApplyApplicationName(); });
  connect(AppNameEdit, &QLineEdit::textChanged, this, [this] { ApplyApplicationName(); });
}

void TfrmMain::UpdateOptions() {
  RouterOptions& o = core_.Options();
  o.maxCommandsPerPacket = maxCommandsPerPacket_;
  o.maxAnswersPerSecond = maxAnswersPerSecond_;
  o.sendUnknownResponse = SendUnknownCmdCheckBox->isChecked();
  o.routeResponses = SendRouterResponseCheckBox->isChecked();
  o.routeWithoutInfo = SpyCheckBox->isChecked();
  o.input = ActivateRS232RadioButton->isChecked()   ? Input::Serial
            : ActivateTcpIpRadioButton->isChecked() ? Input::Tcp
                                                    : Input::None;
}

void TfrmMain::ChooseInput() {
  const bool serial = ActivateRS232RadioButton->isChecked();
  const bool tcp = ActivateTcpIpRadioButton->isChecked();
  serial_->Activate(serial);
  tcpIn_->Activate(tcp);
  if (serial) InPages->setCurrentIndex(0);
  if (tcp) InPages->setCurrentIndex(1);
  UpdateOptions();
}

void TfrmMain::ApplyApplicationName() {
  const QString name = AppNameCheckBox->isChecked() ? AppNameEdit->text() : QString("QorRelay");
  setWindowTitle(name);
  QApplication::setApplicationDisplayName(name);
}

std::string TfrmMain::Prefix() {
  const std::string root = tagDepot_->Root();
  return root.empty() ? "QorRelay" : root + ".QorRelay";
}

void TfrmMain::PointControlsAtFile(const std::string& file) {
  tagDepot_->SetIniFile(file);
  routeGrid_->SetIniFile(file);
  const std::string root = tagDepot_->Root();
  auto rootOf = [&](const char* name) { return root.empty() ? std::string(name) : root + "." + name; };
  const struct {
    TNetLink2X* link;
    const char* name;
  } links[] = {{tcpIn_.get(), "RouterInNetLink"}, {out_.get(), "RouterOutNetLink"}, {cmdInt_.get(), "CmdInterfaceNetLink"}};
  for (const auto& l : links) {
    l.link->SetIniFile(file);
    l.link->SetRoot(rootOf(l.name));
  }
  tagDepot_->Prepare("Port");
  for (const auto& l : links) {
    l.link->SetRoot(rootOf(l.name));
    l.link->SetIniFile(file);
  }
  serial_->SetIniFile(file);
}

void TfrmMain::LoadSettings() {
  if (tagDepot_->IniFile().empty()) return;
  TTagDepot& t = *tagDepot_;
  const std::string p = Prefix();
  auto setBox = [](QCheckBox* box, bool on) {
    if (box->isChecked() != on) box->setChecked(on);
  };
  auto setRadio = [this](QRadioButton* radio, bool on) {
    if (on && !radio->isChecked()) {
      radio->setChecked(true);
    } else if (!on && radio->isChecked()) {
      inputGroup_->setExclusive(false);
      radio->setChecked(false);
      inputGroup_->setExclusive(true);
      ChooseInput();
    }
  };
  setBox(ActivateTCPIPOUTCheckBox, t.ReadBool(p + ".ActivateTCPIPOut", false));
  setBox(ActivateTCPIPCmdIntCheckBox, t.ReadBool(p + ".ActivateTCPIPCmdInt", false));
  setRadio(ActivateRS232RadioButton, t.Exists(p + ".ActivateRS232") ? t.ReadBool(p + ".ActivateRS232", true) : true);
  setRadio(ActivateTcpIpRadioButton, t.ReadBool(p + ".ActivateTCPIPIn", false));
  setBox(SpyCheckBox,
         t.Exists(p + ".RouteMsgWORoutingInfo") ? t.ReadBool(p + ".RouteMsgWORoutingInfo", true) : true);
  setBox(SendRouterResponseCheckBox, t.ReadBool(p + ".RouteResponseMsg", false));
  setBox(SendUnknownCmdCheckBox, t.ReadBool(p + ".SendUnknownCmdResponse", false));
  setBox(ConfirmCloseCheckBox, t.Exists(p + ".ConfirmClose") ? t.ReadBool(p + ".ConfirmClose", true) : true);
  AppNameEdit->setText(ui::FromCodePage(t.ReadString(p + ".ApplicationName", "QorRelay")));
  setBox(AppNameCheckBox, t.ReadBool(p + ".ActivateAppName", false));
  // Limits against floods (no key: the defaults; a value out of range is taken to the nearest end).
  maxCommandsPerPacket_ = std::clamp(t.ReadInteger(p + ".MaxCommandsPerPacket", 64), 1, 100000);
  maxAnswersPerSecond_ = std::clamp(t.ReadInteger(p + ".MaxAnswersPerSecond", 20), 1, 100000);
  // Within the unit's TimeoutStopSec (30 s), with room for saving and closing.
  stopGraceSeconds_ = std::clamp(t.ReadInteger(p + ".StopGraceSeconds", 5), 0, 25);
  const std::string root = t.Root();
  metrics_->Configure(t.ReadString((root.empty() ? "" : root + ".") + "Metrics.ListenAddress", ""));
  const int top = t.ReadInteger(p + ".YPos", 0), left = t.ReadInteger(p + ".XPos", 0);
  const int width = t.ReadInteger(p + ".Width", kDesignWidth), height = t.ReadInteger(p + ".Height", kDesignHeight);
  move(left, top);
  // The saved size, or more where the pages' texts need it (fonts differ); the screen bounds it.
  resize(QSize(width, height).expandedTo(RoomForPages()));
  if (isVisible()) ui::KeepOnScreen(this);
  UpdateOptions();
  const auto read = WindowSettings();
  loaded_ = {read.begin(), read.end()};
}

QSize TfrmMain::RoomForPages() {
  // The window may be made as small as a screen needs (its pages scroll), but where there is room it
  // opens large enough to show each page whole.
  const QSize least = minimumSizeHint();
  QSize room = least;
  for (QScrollArea* area : findChildren<QScrollArea*>()) {
    if (!area->objectName().endsWith("Scroll") || !area->widget()) continue;
    // With room for a vertical scroll bar, should the screen be lower than the page.
    const int scrollBar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
    const QSize extra =
        (area->widget()->minimumSizeHint() + QSize(scrollBar, 0) - area->minimumSizeHint()).expandedTo(QSize(0, 0));
    room = room.expandedTo(least + extra);
  }
  return room;
}

std::vector<std::pair<std::string, std::string>> TfrmMain::WindowSettings() {
  const std::string p = Prefix();
  auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
  return {{p + ".ApplicationName", ui::ToCodePage(AppNameEdit->text())},
          {p + ".ActivateAppName", flag(AppNameCheckBox->isChecked())},
          {p + ".ActivateTCPIPIn", flag(ActivateTcpIpRadioButton->isChecked())},
          {p + ".ActivateTCPIPOut", flag(ActivateTCPIPOUTCheckBox->isChecked())},
          {p + ".ActivateTCPIPCmdInt", flag(ActivateTCPIPCmdIntCheckBox->isChecked())},
          {p + ".ActivateRS232", flag(ActivateRS232RadioButton->isChecked())},
          {p + ".RouteMsgWORoutingInfo", flag(SpyCheckBox->isChecked())},
          {p + ".RouteResponseMsg", flag(SendRouterResponseCheckBox->isChecked())},
          {p + ".SendUnknownCmdResponse", flag(SendUnknownCmdCheckBox->isChecked())},
          {p + ".ConfirmClose", flag(ConfirmCloseCheckBox->isChecked())},
          {p + ".XPos", std::to_string(x())},
          {p + ".YPos", std::to_string(y())},
          {p + ".Width", std::to_string(width())},
          {p + ".Height", std::to_string(height())}};
}

void TfrmMain::SaveSettings() {
  if (tagDepot_->IniFile().empty()) return;
  TTagDepot& t = *tagDepot_;
  // Only what changed in this run (in the window or through the command interface) is written, and
  // what the file does not have yet: a key someone edited in the file meanwhile keeps its value.
  const auto now = WindowSettings();
  for (const auto& [key, value] : now) {
    auto it = loaded_.find(key);
    if (it == loaded_.end() || it->second != value || !t.Exists(key)) t.WriteString(key, value);
  }
  loaded_ = {now.begin(), now.end()};
}

void TfrmMain::ChooseSettingsFile(const std::string& file) {
  IniFileEdit->setText(ui::FromFileName(file));
  PointControlsAtFile(file);
  PageControl->setCurrentWidget(CommunicationPage);
  LoadSettings();
}

void TfrmMain::Reload() {
  const std::string file = tagDepot_->IniFile();
  if (file.empty()) return;
  Note("Reloading the settings from " + file);
  settingsSaid_.clear();
  ChooseSettingsFile(file);
}

void TfrmMain::SetRootFromEdit() {
  SaveSettings();
  if (tagDepot_->IniFile().empty()) return;
  const std::string root = ui::ToCodePage(RootEdit->text());
  // A root without a link's keys switches that link off: the log says which, so that a relay that
  // went quiet after a Set is explained.
  const std::pair<QAbstractButton*, const char*> links[] = {{ActivateRS232RadioButton, "RS-232 input"},
                                                            {ActivateTcpIpRadioButton, "TCP/IP input"},
                                                            {ActivateTCPIPOUTCheckBox, "TCP/IP output"},
                                                            {ActivateTCPIPCmdIntCheckBox, "command interface"}};
  bool wasOn[std::size(links)];
  for (std::size_t i = 0; i < std::size(links); ++i) wasOn[i] = links[i].first->isChecked();
  tagDepot_->SetRoot(root);
  routeGrid_->SetRoot(root);
  serial_->SetRoot(root);
  PointControlsAtFile(tagDepot_->IniFile());
  PageControl->setCurrentWidget(CommunicationPage);
  LoadSettings();
  std::string off;
  for (std::size_t i = 0; i < std::size(links); ++i)
    if (wasOn[i] && !links[i].first->isChecked()) off += std::string(off.empty() ? "" : ", ") + links[i].second;
  if (!off.empty())
    Note("Root " + (root.empty() ? std::string("(none)") : "\"" + root + "\"") + " switched off: " + off);
}

void TfrmMain::OpenHelp() {
  // Installed beside the program's data; in a build tree, the source's docs.
  QString page = ui::FromFileName(platform::InstallDataDir()) + "/help/QorRelay.html";
#ifdef QOR_SOURCE_DOCS
  if (!QFileInfo::exists(page)) page = QStringLiteral(QOR_SOURCE_DOCS "/QorRelay.html");
#endif
  QUrl url = QUrl::fromLocalFile(page);
  url.setFragment("Introduction");
  if (!QFileInfo::exists(page)) {
    Prompts().MessageBox("QorRelay", "The help page is missing: " + ui::ToFileName(page), ui::MessageButtons::Ok,
                         ui::MessageIcon::Warning);
    return;
  }
  if (QDesktopServices::openUrl(url)) return;
  // The page is there; what is missing is a program to show it (a server without a web browser).
  // The path goes to standard output too, to be opened elsewhere or copied.
  const std::string path = ui::ToFileName(page);
  std::printf("QorRelay help page: %s\n", path.c_str());
  std::fflush(stdout);
  Prompts().MessageBox("QorRelay", "No web browser could be started to show the help page. It is at " + path,
                       ui::MessageButtons::Ok, ui::MessageIcon::Information);
}

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (hideAtFirstShow_) {
    hideAtFirstShow_ = false;
    QTimer::singleShot(0, this, [this] { hide(); });
    return;
  }
  // Once the window manager has framed the window: its title bar on a screen, the whole of it too.
  ui::KeepOnScreenWhenFramed(this);
}

void TfrmMain::CloseWithoutAsking() {
  closingWithoutAsking_ = true;
  close();
  QApplication::quit();
}

void TfrmMain::StopGracefully() {
  if (stopping_) return CloseWithoutAsking();
  stopping_ = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(stopGraceSeconds_);
  auto waiting = [this] { return out_->Waiting() + tcpIn_->Waiting() + cmdInt_->Waiting(); };
  if (waiting() > 0 && stopGraceSeconds_ > 0)
    Note("Stopping: " + std::to_string(waiting()) + " texts still wait for their stations; up to " +
         std::to_string(stopGraceSeconds_) + " seconds for them");
  auto* poll = new QTimer(this);
  connect(poll, &QTimer::timeout, this, [this, poll, until, waiting] {
    if (waiting() > 0 && std::chrono::steady_clock::now() < until) return;
    poll->stop();
    CloseWithoutAsking();
  });
  poll->start(20);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // Enter in the confirmation must not stop the relay: its default button is No. The prompt
  // interface has no default to choose, so with a display the box is made here.
  auto confirmed = [this] {
    constexpr const char* kQuestion = "Do you want to terminate the application?";
    if (prompts_ || ui::QtPrompts::AnswersByDefault())
      return Prompts().MessageBox("Confirm", kQuestion, ui::MessageButtons::YesNo, ui::MessageIcon::Question) ==
             ui::Answer::Yes;
    QMessageBox box(QMessageBox::Question, "Confirm", kQuestion, QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName("ConfirmClose");
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
  };
  if (!closingWithoutAsking_ && ConfirmCloseCheckBox->isChecked() && !confirmed()) {
    event->ignore();
    return;
  }
  if (!saved_) {
    SaveSettings();
    saved_ = true;
  }
  serial_->Activate(false);
  tcpIn_->Activate(false);
  cmdInt_->Activate(false);
  // Nothing the relay took goes without a word: what still waits for a station is named now.
  for (TNetLink2X* l : {out_.get(), tcpIn_.get(), cmdInt_.get()}) l->ReportUndelivered("QorRelay stopped");
  event->accept();
  // A hidden window's close does not end the event loop by itself.
  QTimer::singleShot(0, qApp, [] { QApplication::quit(); });
}

// --- what the routing rules use --------------------------------------------------------------

std::string TfrmMain::Send(Link link, const std::string& text) {
  switch (link) {
    case Link::Serial: return serial_->Send(text);
    case Link::TcpIn: tcpIn_->Send(text); break;
    case Link::Out: out_->Send(text); break;
    case Link::CmdInt: cmdInt_->Send(text); break;
  }
  return {};
}

std::string TfrmMain::RemoteAddress(Link link) {
  TNetLink2X* l = NetLinkOf(link);
  return l ? l->RemoteAddress() : RouterCore::kSerialSource;
}

TNetLink2X* TfrmMain::NetLinkOf(Link link) {
  switch (link) {
    case Link::TcpIn: return tcpIn_.get();
    case Link::Out: return out_.get();
    case Link::CmdInt: return cmdInt_.get();
    case Link::Serial: break;
  }
  return nullptr;
}

bool TfrmMain::IsOwnAddress(const std::string& address) {
  std::string computer;
  uint16_t port = 0;
  if (!messenger::ParseComputerAndPort(address, computer, port)) return false;
  bool ours = false;
  for (Link link : {Link::TcpIn, Link::Out, Link::CmdInt}) {
    TNetLink2X* l = NetLinkOf(link);
    // ":7710" (every interface) has no computer: its port is ours all the same.
    const std::string local = messenger::NormalizeComputerAndPort(l->LocalAddress());
    if (!local.empty() && l->Listening() && std::strtol(local.c_str() + local.find(':') + 1, nullptr, 10) == port)
      ours = true;
  }
  if (!ours) return false;
  // The port is one of ours: a host that reaches this machine, however it is spelt, makes it our own
  // address. Only then is a name looked up.
  const std::string key = messenger::CanonicalAddress(address);
  uint32_t ip = 0;
  if (messenger::ParseIPv4(key.substr(0, key.rfind(':')), ip)) return net::IsOwnAddress(ip);
  for (uint32_t a : messenger::ResolveIPv4(computer))
    if (net::IsOwnAddress(a)) return true;
  return false;
}

bool TfrmMain::MayAnswer(Link link, const std::string& address) {
  TNetLink2X* l = NetLinkOf(link);
  return !l || l->MayAnswer(address);
}

std::string TfrmMain::LinkState(TNetLink2X& link) {
  if (!link.Active()) return "off";
  if (link.LocalAddress().empty()) return "sending";
  return link.Listening() ? "listening" : "retrying";
}

namespace {

// 1234567 as "1,234,567".
std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

TfrmMain::LinkTotals TfrmMain::Totals() {
  LinkTotals t;
  for (TNetLink2X* l : {tcpIn_.get(), out_.get(), cmdInt_.get()}) {
    const LinkStatistics s = LinkStatistics::Decode(l->Statistics()).value_or(LinkStatistics{});
    t.refused += s.refused;
    for (const auto& [station, st] : s.stations) t.failed += st.failed;
  }
  return t;
}

std::string TfrmMain::StatusPairs() {
  const RouterCounts& c = core_.Counts();
  const LinkTotals totals = Totals();
  const auto uptime =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_).count();
  const std::string line = !serial_->Active() ? "off" : serial_->PortOpen() ? "open" : "closed";
  int32_t longest = 0;
  for (TNetLink2X* l : {tcpIn_.get(), out_.get(), cmdInt_.get()}) longest = std::max(longest, l->LongestQueue());
  return "Version=" + VersionText() + ";Uptime=" + std::to_string(uptime) + ";Line=" + line +
         ";Device=" + serial_->Line() + ";InLink=" + LinkState(*tcpIn_) + ";OutLink=" + LinkState(*out_) +
         ";CmdIntLink=" + LinkState(*cmdInt_) + ";In=" + std::to_string(c.in) + ";Out=" + std::to_string(c.out) +
         ";Failed=" + std::to_string(c.failed + totals.failed) +
         ";Refused=" + std::to_string(c.refused + totals.refused) +
         ";LongestQueue=" + std::to_string(longest);
}

std::string TfrmMain::StatusLine() {
  const RouterCounts& c = core_.Counts();
  std::string input;
  if (ActivateRS232RadioButton->isChecked())
    input = std::string("RS-232 ") + (serial_->PortOpen() ? "open " : "closed ") + serial_->Line();
  else if (ActivateTcpIpRadioButton->isChecked())
    input = "TCP/IP input " + LinkState(*tcpIn_);
  else
    input = "no input";
  return input + " \u00b7 in " + Grouped(c.in) + " \u00b7 out " + Grouped(c.out) + " \u00b7 failed " +
         Grouped(c.failed + Totals().failed) + " \u00b7 stations " + std::to_string(core_.Stations());
}

RelayMetrics TfrmMain::Metrics() {
  RelayMetrics m;
  if (versionNumber_.empty()) {
    support::TVersionInfo info(support::ThisModuleFile());
    versionNumber_ = std::to_string(info.FileVersion(0)) + "." + std::to_string(info.FileVersion(1)) + "." +
                     std::to_string(info.FileVersion(2)) + "." + std::to_string(info.FileVersion(3));
  }
  m.version = versionNumber_;
  m.startTime = std::chrono::duration<double>(startedAt_.time_since_epoch()).count();
  auto add = [&m](const char* name, bool serial, const std::string& statistics) {
    m.links.push_back({name, serial, LinkStatistics::Decode(statistics).value_or(LinkStatistics{})});
  };
  add("serial", true, serial_->Statistics());
  add("in", false, tcpIn_->Statistics());
  add("out", false, out_->Statistics());
  add("cmdint", false, cmdInt_->Statistics());
  m.unroutedPairs = core_.Counts().noRoute;
  return m;
}

std::optional<std::string> TfrmMain::Lookup(const std::string& key) {
  std::string destination;
  if (routeGrid_->Lookup(key, destination)) return destination;
  return std::nullopt;
}

void TfrmMain::Add(int32_t level, const std::string& sender, const std::string& description) {
  log_->Add(level, sender, description);
}

void TfrmMain::SetVisible(bool visible) {
  if (visible) {
    showNormal();
    raise();
  } else {
    hide();
  }
}

std::string TfrmMain::VersionText() { return ui::ToCodePage(FrameAbout->LabelVersion->text()); }

}  // namespace qor::router
