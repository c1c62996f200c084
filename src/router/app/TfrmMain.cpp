#include "router/app/TfrmMain.h"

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
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/com/Identifiers.h"
#include "platform/fs/InstallDirs.h"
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
    : TfrmMain(std::make_unique<Relay>(arguments), nullptr, prompts) {
  hideAtFirstShow_ = arguments.hasSettings && arguments.hide;
}

TfrmMain::TfrmMain(std::unique_ptr<Relay> own, Relay* relay, ui::IPrompts* prompts)
    : ownRelay_(std::move(own)), relay_(ownRelay_ ? *ownRelay_ : *relay), prompts_(prompts), qtPrompts_(this) {
  setObjectName("frmMain");
  setWindowTitle("QorRelay");
  BuildWindow();
  PageControl->setCurrentWidget(CommunicationPage);
  ConfigPages->setCurrentIndex(0);
  RouterPages->setCurrentIndex(0);
  const struct {
    const char* name;
    const com::Guid& clsid;
  } modules[] = {{"NetLink2", com::CLSID_NetLink2X},   {"SerialLink", com::CLSID_SerialLinkX},
                 {"ChronicleX", com::CLSID_ChronicleX}, {"TagDepot", com::CLSID_TagDepot},
                 {"Postrider", com::CLSID_PostriderCtrl}, {"RouteGridX", com::CLSID_RouteGrid}};
  for (const auto& m : modules) VersionInfoView->AddModule(m.name, m.clsid.ToString());
  relay_.Attach(this);
  if (!relay_.Arguments().hasSettings) {
    PageControl->setCurrentWidget(ConfigurationPage);
    Prompts().MessageBox("QorRelay", "No .ini file is defined", ui::MessageButtons::Ok, ui::MessageIcon::Warning);
  }
}

TfrmMain::TfrmMain(Relay& relay, ui::IPrompts* prompts) : TfrmMain(nullptr, &relay, prompts) {}

TfrmMain::~TfrmMain() {
  relay_.Detach(this);
  // The controls' windows belong to the controls: take them out before the window goes.
  for (QWidget* w : {relay_.Log().Window(), relay_.Serial().Window(), relay_.TcpIn().Window(), relay_.Out().Window(),
                     relay_.CmdInt().Window(), relay_.RouteGrid().Window()})
    if (w) w->setParent(nullptr);
  // Its own relay goes first, while the window's widgets are whole.
  ownRelay_.reset();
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
  communication->addWidget(Embedded(relay_.Log().Window()));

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
  (new QVBoxLayout(rs232))->addWidget(Embedded(relay_.Serial().Window()));
  QWidget* netLink = AddPage(InPages, "NetLinkPage", "NetLink");
  (new QVBoxLayout(netLink))->addWidget(Embedded(relay_.TcpIn().Window()));

  QWidget* outPage = AddPage(RouterPages, "OutPage", "Out");
  auto* outLayout = new QVBoxLayout(outPage);
  ActivateTCPIPOUTCheckBox = named(new QCheckBox("ActivateTCP/IP communication", outPage), "ActivateTCPIPOUTCheckBox");
  outLayout->addWidget(ActivateTCPIPOUTCheckBox);
  outLayout->addWidget(Embedded(relay_.Out().Window()), 1);

  QWidget* tablePage = AddPage(RouterPages, "RoutingTablePage", "Routing table");
  (new QVBoxLayout(tablePage))->addWidget(Embedded(relay_.RouteGrid().Window()));

  QWidget* cmdPage = AddPage(ConfigPages, "CommandInterfacePage", "Command interface");
  auto* cmdLayout = new QVBoxLayout(cmdPage);
  ActivateTCPIPCmdIntCheckBox =
      named(new QCheckBox("ActivateTCP/IP communication", cmdPage), "ActivateTCPIPCmdIntCheckBox");
  cmdLayout->addWidget(ActivateTCPIPCmdIntCheckBox);
  cmdLayout->addWidget(Embedded(relay_.CmdInt().Window()), 1);

  // "About": the program's about frame and the module view.
  AboutPage = AddPage(PageControl, "AboutPage", "About");
  auto* about = new QVBoxLayout(Scrolling(AboutPage));
  FrameAbout = new support::TFrameAbout(AboutPage);
  about->addWidget(FrameAbout);
  VersionInfoView = new TVersionInfoView(AboutPage);
  about->addWidget(VersionInfoView, 1);

  // The design's size, or more where the pages' texts need it; a settings file may give another.
  resize(QSize(RelaySettings::kDesignWidth, RelaySettings::kDesignHeight).expandedTo(RoomForPages()));

  // The design state until settings are read: confirm close and routing without information on.
  ConfirmCloseCheckBox->setChecked(true);
  SpyCheckBox->setChecked(true);

  connect(btnBrowse, &QPushButton::clicked, this, [this] {
    SaveSettings();
    if (auto file = Prompts().OpenOrNewFile("Open", ui::ToFileName(QDir::currentPath()), "Ini-files|*.ini"))
      ChooseSettingsFile(*file);
  });
  connect(btnSet, &QPushButton::clicked, this, [this] { SetRootFromEdit(); });
  for (QCheckBox* box : {SendUnknownCmdCheckBox, SendRouterResponseCheckBox, SpyCheckBox, ConfirmCloseCheckBox,
                         ActivateTCPIPOUTCheckBox, ActivateTCPIPCmdIntCheckBox})
    connect(box, &QCheckBox::toggled, this, [this] { Changed(); });
  for (QRadioButton* radio : {ActivateRS232RadioButton, ActivateTcpIpRadioButton})
    connect(radio, &QRadioButton::toggled, this, [this](bool on) {
      if (!on || showing_) return;
      Changed();
      ShowInputPage();
    });
  connect(AppNameCheckBox, &QCheckBox::toggled, this, [this] {
    ApplyApplicationName();
    Changed();
  });
  // The title follows every key typed; the relay takes the name when the edit is left (one change,
  // not one per key) and before it saves.
  connect(AppNameEdit, &QLineEdit::textChanged, this, [this] { ApplyApplicationName(); });
  connect(AppNameEdit, &QLineEdit::editingFinished, this, [this] { Changed(); });
}

void TfrmMain::Changed() {
  if (showing_) return;
  RelaySettings s = relay_.Settings();
  s.applicationName = ui::ToCodePage(AppNameEdit->text());
  s.activateAppName = AppNameCheckBox->isChecked();
  s.input = ActivateRS232RadioButton->isChecked()   ? Input::Serial
            : ActivateTcpIpRadioButton->isChecked() ? Input::Tcp
                                                    : Input::None;
  s.activateOut = ActivateTCPIPOUTCheckBox->isChecked();
  s.activateCmdInt = ActivateTCPIPCmdIntCheckBox->isChecked();
  s.routeWithoutInfo = SpyCheckBox->isChecked();
  s.routeResponses = SendRouterResponseCheckBox->isChecked();
  s.sendUnknownResponse = SendUnknownCmdCheckBox->isChecked();
  s.confirmClose = ConfirmCloseCheckBox->isChecked();
  relay_.Change(s);
}

void TfrmMain::SettingsRead() {
  const RelaySettings& s = relay_.Settings();
  const bool wasSerial = ActivateRS232RadioButton->isChecked(), wasTcp = ActivateTcpIpRadioButton->isChecked();
  showing_ = true;
  ActivateTCPIPOUTCheckBox->setChecked(s.activateOut);
  ActivateTCPIPCmdIntCheckBox->setChecked(s.activateCmdInt);
  // One input at most, or none: the group lets both go only while it is not exclusive.
  inputGroup_->setExclusive(false);
  ActivateRS232RadioButton->setChecked(s.input == Input::Serial);
  ActivateTcpIpRadioButton->setChecked(s.input == Input::Tcp);
  inputGroup_->setExclusive(true);
  SpyCheckBox->setChecked(s.routeWithoutInfo);
  SendRouterResponseCheckBox->setChecked(s.routeResponses);
  SendUnknownCmdCheckBox->setChecked(s.sendUnknownResponse);
  ConfirmCloseCheckBox->setChecked(s.confirmClose);
  AppNameEdit->setText(ui::FromCodePage(s.applicationName));
  AppNameCheckBox->setChecked(s.activateAppName);
  showing_ = false;
  if (wasSerial != (s.input == Input::Serial) || wasTcp != (s.input == Input::Tcp)) ShowInputPage();
  ApplyApplicationName();
  IniFileEdit->setText(ui::FromFileName(relay_.SettingsFile()));
  PageControl->setCurrentWidget(CommunicationPage);
  move(s.x, s.y);
  // The saved size, or more where the pages' texts need it (fonts differ); the screen bounds it.
  resize(QSize(s.width, s.height).expandedTo(RoomForPages()));
  if (isVisible()) ui::KeepOnScreen(this);
}

void TfrmMain::Capture(RelaySettings& settings) {
  settings.applicationName = ui::ToCodePage(AppNameEdit->text());
  settings.x = x();
  settings.y = y();
  settings.width = width();
  settings.height = height();
}

void TfrmMain::ShowInputPage() {
  if (ActivateRS232RadioButton->isChecked()) InPages->setCurrentIndex(0);
  if (ActivateTcpIpRadioButton->isChecked()) InPages->setCurrentIndex(1);
}

void TfrmMain::ApplyApplicationName() {
  const QString name = AppNameCheckBox->isChecked() ? AppNameEdit->text() : QString("QorRelay");
  setWindowTitle(name);
  QApplication::setApplicationDisplayName(name);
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

// The file's name, the communication page and the settings read show once the relay has read them
// (SettingsRead).
void TfrmMain::ChooseSettingsFile(const std::string& file) { relay_.ChooseSettingsFile(file); }

void TfrmMain::SetRootFromEdit() { relay_.SetRoot(ui::ToCodePage(RootEdit->text())); }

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
}

void TfrmMain::Show(bool visible) {
  if (visible) {
    showNormal();
    raise();
  } else {
    hide();
  }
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
  if (!closingWithoutAsking_ && relay_.Settings().confirmClose && !confirmed()) {
    event->ignore();
    return;
  }
  relay_.Close();
  event->accept();
}

}  // namespace qor::router
