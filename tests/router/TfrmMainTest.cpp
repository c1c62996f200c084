// QorRelay's window offscreen: start-up without a file, a file without keys, a root, the command
// interface hiding and showing it, saving at close. With QOR_SCREENSHOTS=DIR each page is also
// written there as a picture, to be looked at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../common/CellNeeds.h"
#include "../common/Loopback.h"
#include "../common/PtyLine.h"
#include "messenger/Address.h"
#include "platform/syslog/SystemLog.h"
#include "platform/ui/QtPrompts.h"
#include "platform/ui/ScriptedPrompts.h"
#include "router/app/TfrmMain.h"
#include "SettingsFolder.h"

namespace qor::router {
namespace {

class FrmMainTest : public SettingsFolderTest {
 protected:
  // Prompts that fail the test on any question it did not script.
  static void Strict(ui::ScriptedPrompts& prompts) {
    prompts.SetOnUnexpected([](const std::string& q) { ADD_FAILURE() << q; });
  }
  void Snap(QWidget& w, const char* name) {
    if (const char* dir = std::getenv("QOR_SCREENSHOTS")) w.grab().save(QString("%1/%2.png").arg(dir, name));
  }
};

TEST_F(FrmMainTest, WithoutAFileItWarnsAndShowsTheConfiguration) {
  ui::ScriptedPrompts prompts;
  prompts.AnswerMessage(ui::Answer::Ok, "No .ini file is defined");
  TfrmMain w(RelayArguments{}, &prompts);
  EXPECT_EQ(w.PageControl->currentWidget(), w.ConfigurationPage);
  EXPECT_EQ(prompts.Pending(), 0u);
  EXPECT_GE(w.VersionInfoView->lv->topLevelItemCount(), 6);  // one row per server file
  w.PageControl->setCurrentWidget(w.AboutPage);
  w.resize(532, 700);
  Snap(w, "about");
}

TEST_F(FrmMainTest, AFileWithoutKeysGivesTheDefaultsAndClosingSavesThem) {
  std::ofstream(ini_) << "";
  ui::ScriptedPrompts prompts;
  prompts.AnswerMessage(ui::Answer::Yes, "Do you want to terminate the application?");
  QSize shown;
  {
    TfrmMain w(OnTheFile(), &prompts);
    EXPECT_TRUE(w.ActivateRS232RadioButton->isChecked());
    EXPECT_FALSE(w.ActivateTcpIpRadioButton->isChecked());
    EXPECT_TRUE(w.SpyCheckBox->isChecked());
    EXPECT_TRUE(w.ConfirmCloseCheckBox->isChecked());
    EXPECT_FALSE(w.SendUnknownCmdCheckBox->isChecked());
    EXPECT_FALSE(w.ActivateTCPIPOUTCheckBox->isChecked());
    EXPECT_EQ(w.size(), QSize(532, 700).expandedTo(w.RoomForPages()));
    w.show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // Shown, the window keeps the default size unless its texts need more room (fonts differ).
    // (The screen bounds it, less the frame the platform gives the window.)
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size() -
                         (w.frameGeometry().size() - w.size());
    EXPECT_EQ(w.size(), QSize(532, 700).expandedTo(w.RoomForPages()).boundedTo(screen)) << w.width() << "x" << w.height();
    shown = w.size();
    Snap(w, "communication");
    w.PageControl->setCurrentWidget(w.ConfigurationPage);
    Snap(w, "configuration-in");
    w.RouterPages->setCurrentIndex(2);
    Snap(w, "configuration-routing-table");
    w.close();
  }
  EXPECT_EQ(prompts.Pending(), 0u);
  const std::string text = ReadIni();
  EXPECT_NE(text.find("[QorRelay]"), std::string::npos);
  EXPECT_NE(text.find("ActivateRS232=true"), std::string::npos) << text;
  EXPECT_NE(text.find("Width=" + std::to_string(shown.width()) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Height=" + std::to_string(shown.height()) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[RouterInNetLink]"), std::string::npos) << text;  // Prepare("Port")
}

TEST_F(FrmMainTest, ARootKeepsTheSettingsUnderItsPrefix) {
  std::ofstream(ini_) << "[Plant.QorRelay]\nActivateRS232=false\nActivateTCPIPIn=true\nConfirmClose=false\n";
  ui::ScriptedPrompts prompts;
  Strict(prompts);
  TfrmMain w(OnTheFile(), &prompts);
  EXPECT_TRUE(w.ActivateRS232RadioButton->isChecked());  // nothing under the plain prefix
  w.RootEdit->setText("Plant");
  w.btnSet->click();
  EXPECT_FALSE(w.ActivateRS232RadioButton->isChecked());
  EXPECT_TRUE(w.ActivateTcpIpRadioButton->isChecked());
  EXPECT_FALSE(w.ConfirmCloseCheckBox->isChecked());
  w.SendUnknownCmdCheckBox->setChecked(true);
  w.SaveSettings();
  const std::string text = ReadIni();
  EXPECT_NE(text.find("[Plant.QorRelay]\nActivateRS232=false\nActivateTCPIPIn=true\nConfirmClose=false\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("SendUnknownCmdResponse=true"), std::string::npos) << text;
  EXPECT_NE(text.find("[Plant.RouterInNetLink]"), std::string::npos) << text;
}

TEST_F(FrmMainTest, ShowsItsTrafficAndItsTable) {
  std::ofstream(ini_) << "[QorRelay]\nActivateTCPIPOut=true\nConfirmClose=false\n"
                         "[RouterOutNetLink]\nLocalComputerAndPortName=\nRemoteComputerAndPortName=127.0.0.1:7721\n"
                         "[RouteGrid]\nRoutes\\size=3\nRoutes\\1\\Key=cam=1\nRoutes\\1\\Destination=127.0.0.1:7801\n"
                         "Routes\\2\\Key=cam=2\nRoutes\\2\\Destination=127.0.0.1:7802\n"
                         "Routes\\3\\Key=door=north\nRoutes\\3\\Destination=10.0.0.7:7900\n";
  ui::ScriptedPrompts prompts;
  TfrmMain w(OnTheFile(), &prompts);
  w.show();
  using A = RouterCore::Assembler;
  for (const char* value : {"1", "2", "9"}) {
    w.Core().PacketStart(A::In, RouterCore::kSerialSource);
    w.Core().Command(A::In, "Cmd");
    w.Core().Value(A::In, "cam", value);
    w.Core().PacketEnd(A::In, RouterCore::kSerialSource);
  }
  w.Core().Error(7, "Could not deliver to 127.0.0.1:7802: Cmd;cam=2");
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  Snap(w, "traffic");
  w.PageControl->setCurrentWidget(w.ConfigurationPage);
  w.RouterPages->setCurrentIndex(2);
  Snap(w, "table");
  w.RouterPages->setCurrentIndex(1);
  Snap(w, "out");
  auto* grid = w.findChild<QTableWidget*>("Grid");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->rowCount(), 3);
  // A destination that is no address: marked, and neither saved nor used until mended.
  const std::string before = ReadIni();
  w.RouterPages->setCurrentIndex(2);
  grid->item(1, 1)->setText("no port here");
  Snap(w, "table-bad-row");
  EXPECT_EQ(ReadIni(), before);
  EXPECT_EQ(w.findChild<QLabel*>("Status")->text().toStdString(), "Not saved: row 2: the destination is not computer:port");
  grid->item(1, 1)->setText("127.0.0.1:7812");
  EXPECT_NE(ReadIni().find("Routes\\2\\Destination=127.0.0.1:7812"), std::string::npos) << ReadIni();
}

using qor::testing::CellNeeds;

// The event log's rows as "level|sender|event", top first, in UTF-8.
std::vector<std::string> LogRows(QWidget& w) {
  std::vector<std::string> rows;
  auto* v = w.findChild<QTableView*>("ListView");
  if (!v) return rows;
  for (int r = 0; r < v->model()->rowCount(); ++r) {
    auto text = [&](int c) { return v->model()->index(r, c).data().toString().toStdString(); };
    rows.push_back(text(0) + "|" + text(2) + "|" + text(3));
  }
  return rows;
}

bool Logged(QWidget& w, const std::string& row) {
  const std::vector<std::string> rows = LogRows(w);
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// Keys, names and values are Windows-1252 in the file and on the wire: ø is the one byte 0xF8 there,
// whatever the grid shows and whatever the user types into it.
TEST_F(FrmMainTest, EightBitTextsStayEightBitThroughTheWindow) {
  std::ofstream(ini_) << "[QorRelay]\nConfirmClose=false\nApplicationName=Bod\xF8 line 1\nActivateAppName=true\n"
                         "[RouteGrid]\nRoutes\\size=2\nRoutes\\1\\Key=cam=1\nRoutes\\1\\Destination=127.0.0.1:7801\n"
                         "Routes\\2\\Key=ovn=\xF8\nRoutes\\2\\Destination=127.0.0.1:7802\n";
  ui::ScriptedPrompts prompts;
  TfrmMain w(OnTheFile(), &prompts);
  EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Bod\u00f8 line 1"));
  auto* grid = w.findChild<QTableWidget*>("Grid");
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(grid->item(1, 0)->text(), QString::fromUtf8("ovn=\u00f8"));

  // Editing another row writes the whole table back: the ø row keeps its byte.
  grid->item(0, 1)->setText("127.0.0.1:7811");
  std::string text = ReadIni();
  EXPECT_NE(text.find("Routes\\1\\Destination=127.0.0.1:7811\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Routes\\2\\Key=ovn=\xF8\n"), std::string::npos) << text;

  // A key typed with ø is saved as 0xF8.
  grid->item(0, 0)->setText(QString::fromUtf8("t\u00f8rk=1"));
  text = ReadIni();
  EXPECT_NE(text.find("Routes\\1\\Key=t\xF8rk=1\n"), std::string::npos) << text;

  // Both route the PLC's 1252 text.
  using A = RouterCore::Assembler;
  for (const char* pair : {"ovn=\xF8", "t\xF8rk=1"}) {
    const std::string text8(pair);
    const std::size_t eq = text8.find('=');
    w.Core().PacketStart(A::In, RouterCore::kSerialSource);
    w.Core().Command(A::In, "Cmd");
    w.Core().Value(A::In, text8.substr(0, eq), text8.substr(eq + 1));
    w.Core().PacketEnd(A::In, RouterCore::kSerialSource);
  }
  EXPECT_TRUE(Logged(w, "1|-> 127.0.0.1:7802|Cmd;ovn=\u00f8")) << ::testing::PrintToString(LogRows(w));
  EXPECT_TRUE(Logged(w, "1|-> 127.0.0.1:7811|Cmd;t\u00f8rk=1")) << ::testing::PrintToString(LogRows(w));

  // The application name typed back is saved as the file had it.
  w.AppNameEdit->setText(QString::fromUtf8("Bod\u00f8 line 2"));
  w.SaveSettings();
  EXPECT_NE(ReadIni().find("ApplicationName=Bod\xF8 line 2\n"), std::string::npos) << ReadIni();
}

// A change made in the window is a line of its own, with the user the program runs as: a route
// sent elsewhere, a route moved, an option switched, a root set.
TEST_F(FrmMainTest, AChangeInTheWindowIsSaidWithItsUser) {
  // A size smaller than the pages need: the window opens larger, which is not a change of the settings.
  std::ofstream(ini_) << "[QorRelay]\nConfirmClose=false\nActivateTCPIPOut=true\nWidth=300\nHeight=200\n"
                         "[RouteGrid]\nRoutes\\size=2\nRoutes\\1\\Key=cam=1\nRoutes\\1\\Destination=127.0.0.1:7801\n"
                         "Routes\\2\\Key=ovn=\xF8\nRoutes\\2\\Destination=127.0.0.1:17802\n";
  ui::ScriptedPrompts prompts;
  TfrmMain w(OnTheFile(), &prompts);
  const std::string by = " (the window, user " + platform::SystemLog::ProcessUser() + ")";
  auto settingsLines = [&w] {
    std::vector<std::string> rows;
    for (const std::string& row : LogRows(w))
      if (row.find("|Settings|") != std::string::npos) rows.push_back(row);
    return rows;
  };
  auto* grid = w.findChild<QTableWidget*>("Grid");
  ASSERT_NE(grid, nullptr);
  grid->item(1, 1)->setText("127.0.0.1:17803");
  EXPECT_TRUE(Logged(w, "1|Settings|RouteGrid row 2 ovn=\u00f8: 127.0.0.1:17802 -> 127.0.0.1:17803" + by))
      << ::testing::PrintToString(LogRows(w));
  grid->setCurrentCell(1, 0);
  w.findChild<QPushButton*>("btnUp")->click();
  // Two rows swapped: one of them is said to have moved.
  EXPECT_TRUE(Logged(w, "1|Settings|route cam=1 -> 127.0.0.1:7801 moved from row 1 to row 2" + by))
      << ::testing::PrintToString(LogRows(w));
  w.ActivateTCPIPOUTCheckBox->setChecked(false);
  EXPECT_TRUE(Logged(w, "1|Settings|ActivateTCPIPOut: true -> false" + by)) << ::testing::PrintToString(LogRows(w));
  EXPECT_EQ(settingsLines().size(), 3u) << "one line each, nothing of the window's size: "
                                        << ::testing::PrintToString(settingsLines());
  // A name typed is one change, said when the edit is left or the settings saved, not one per key.
  w.AppNameEdit->setText("Line");
  w.AppNameEdit->setText("Line 2");
  w.SaveSettings();
  EXPECT_TRUE(Logged(w, "1|Settings|ApplicationName: QorRelay -> Line 2" + by)) << ::testing::PrintToString(LogRows(w));
  EXPECT_EQ(settingsLines().size(), 4u) << ::testing::PrintToString(settingsLines());
  w.RootEdit->setText("Plant");
  w.btnSet->click();
  EXPECT_TRUE(Logged(w, "1|Settings|Root: (none) -> Plant" + by)) << ::testing::PrintToString(LogRows(w));
}

// At the window's default size the event log shows a relay's sender whole and the time whole,
// and the routing table a destination with a 40-character host name, in whatever font the views
// have.
TEST_F(FrmMainTest, AtTheDefaultSizeTheColumnsShowWhatTheyHold) {
  std::ofstream(ini_) << "[QorRelay]\nConfirmClose=false\n[RouteGrid]\nRoutes\\size=1\nRoutes\\1\\Key=oven=7\n"
                         "Routes\\1\\Destination=oven-controller.plant.example.local:7805\n";
  ui::ScriptedPrompts prompts;
  TfrmMain w(OnTheFile(), &prompts);
  w.show();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  w.Core().Error(7, "Could not deliver to 255.255.255.255:65535: Cmd;cam=2");
  w.Note("a line of the relay's own");
  using A = RouterCore::Assembler;
  w.Core().PacketStart(A::CmdInt, "255.255.255.255:65535");
  w.Core().Command(A::CmdInt, "Cmd");
  w.Core().PacketEnd(A::CmdInt, "255.255.255.255:65535");
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  Snap(w, "default-size-log");
  auto* log = w.findChild<QTableView*>("ListView");
  ASSERT_TRUE(log);
  QHeaderView* header = log->horizontalHeader();
  for (int row = 0; row < log->model()->rowCount(); ++row) {
    EXPECT_GE(header->sectionSize(1), CellNeeds(log, row, 1)) << "time, row " << row;
    EXPECT_GE(header->sectionSize(2), CellNeeds(log, row, 2)) << "sender, row " << row << ": " << LogRows(w)[row];
  }
  // The event column takes the rest of the view; where the screen let the window be as wide as its
  // pages ask (not with a font of boxes on a small screen), that is more than the sender's.
  EXPECT_EQ(header->sectionPosition(3) + header->sectionSize(3), header->viewport()->width())
      << "the event column takes the rest";
  if (w.width() >= w.RoomForPages().width()) {
    EXPECT_GT(header->sectionSize(3), header->sectionSize(2)) << "the event column takes the rest";
  }

  w.PageControl->setCurrentWidget(w.ConfigurationPage);
  w.RouterPages->setCurrentIndex(2);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  Snap(w, "default-size-table");
  auto* grid = w.findChild<QTableWidget*>("Grid");
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(w.findChild<QLabel*>("Status")->text().toStdString(), "1 route");
  EXPECT_GE(grid->columnWidth(1), CellNeeds(grid, 0, 1)) << grid->item(0, 1)->text().toStdString();
  EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive) << "the user may resize";
}

// Enter in the close confirmation keeps the relay running: its default button is No.
TEST_F(FrmMainTest, TheCloseConfirmationDefaultsToNo) {
  std::ofstream(ini_) << "";
  struct AskForReal {
    AskForReal() { ui::QtPrompts::SetAnswersByDefault(false); }
    ~AskForReal() { ui::QtPrompts::SetAnswersByDefault(std::nullopt); }
  } askForReal;
  TfrmMain w(OnTheFile());  // Qt's own message box
  w.show();
  ASSERT_TRUE(w.ConfirmCloseCheckBox->isChecked());
  std::optional<QMessageBox::StandardButton> byDefault;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    byDefault = box->standardButton(box->defaultButton());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
  });
  w.close();
  ASSERT_TRUE(byDefault) << "no confirmation was asked";
  EXPECT_EQ(*byDefault, QMessageBox::No);
  EXPECT_TRUE(w.isVisible()) << "Enter answered No";
  w.ConfirmCloseCheckBox->setChecked(false);
  w.close();
  EXPECT_FALSE(w.isVisible());
}

// The remote address field, empty, shows no grey text that could pass for an address.
TEST_F(FrmMainTest, AnEmptyRemoteAddressShowsNoAddressLikeHint) {
  std::ofstream(ini_) << "[QorRelay]\nConfirmClose=false\n";
  ui::ScriptedPrompts prompts;
  TfrmMain w(OnTheFile(), &prompts);
  const QList<QLineEdit*> edits = w.findChildren<QLineEdit*>("RemoteEdit");
  ASSERT_FALSE(edits.isEmpty());
  for (QLineEdit* e : edits) {
    const std::string hint = e->placeholderText().toStdString();
    EXPECT_TRUE(messenger::NormalizeComputerAndPort(hint).empty()) << hint;
    EXPECT_EQ(hint.find_first_of("0123456789"), std::string::npos) << hint;
  }
  w.PageControl->setCurrentWidget(w.ConfigurationPage);
  w.ConfigPages->setCurrentIndex(1);
  Snap(w, "command-interface-empty-remote");
}

// Help on a machine without a web browser says so, names the page, and prints its path.
TEST_F(FrmMainTest, HelpWithoutABrowserSaysSoAndPrintsThePagesPath) {
  std::ofstream(ini_) << "[QorRelay]\nConfirmClose=false\n";
  ui::ScriptedPrompts prompts;
  Strict(prompts);
  TfrmMain w(OnTheFile(), &prompts);
  // No program to open a page with: an empty search path, no BROWSER (offscreen, Qt opens none).
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const char* browser = std::getenv("BROWSER");
  const std::string savedBrowser = browser ? browser : "";
  ::setenv("PATH", folder_.c_str(), 1);
  ::unsetenv("BROWSER");
  prompts.AnswerMessage(ui::Answer::Ok, "No web browser could be started to show the help page. It is at /");
  ::testing::internal::CaptureStdout();
  w.btnHelp->click();
  const std::string out = ::testing::internal::GetCapturedStdout();
  ::setenv("PATH", path.c_str(), 1);
  if (browser) ::setenv("BROWSER", savedBrowser.c_str(), 1);
  EXPECT_EQ(prompts.Pending(), 0u);
  ASSERT_EQ(out.rfind("QorRelay help page: /", 0), 0u) << out;
  const std::string page = out.substr(std::string("QorRelay help page: ").size(), out.size() - 21);
  EXPECT_TRUE(std::filesystem::exists(page)) << page;
  EXPECT_NE(page.find("QorRelay.html"), std::string::npos) << page;
}

// A first-time user makes a settings file from the window: the dialog takes a name that is not
// there yet, and the file holds the defaults once saved.
TEST_F(FrmMainTest, ANewSettingsFileCanBeChosenInTheWindow) {
  ui::ScriptedPrompts prompts;
  Strict(prompts);
  prompts.AnswerMessage(ui::Answer::Ok, "No .ini file is defined");
  const std::string fresh = folder_ + "/new-line.ini";
  prompts.AnswerOpenFile(fresh, "open-or-new Open|");
  {
    TfrmMain w(RelayArguments{}, &prompts);
    w.btnBrowse->click();
    EXPECT_EQ(w.IniFileEdit->text().toStdString(), fresh);
    EXPECT_EQ(w.PageControl->currentWidget(), w.CommunicationPage);
    w.ConfirmCloseCheckBox->setChecked(false);
    w.close();
  }
  EXPECT_EQ(prompts.Pending(), 0u);
  std::ifstream in(fresh);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("ActivateRS232=true"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("ConfirmClose=false"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("[RouterInNetLink]"), std::string::npos) << text.str();
}

// The window is usable at 800x600: its pages scroll rather than squeeze, so nothing asks it to be
// larger. Saved above the screen's top and taller than the screen, it opens whole on the screen.
TEST_F(FrmMainTest, TheWindowFitsASmallScreen) {
  std::ofstream(ini_) << "[QorRelay]\nConfirmClose=false\nXPos=0\nYPos=-22\nHeight=2000\n";
  ui::ScriptedPrompts prompts;
  TfrmMain w(OnTheFile(), &prompts);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(w.minimumSizeHint().width(), 800);
  EXPECT_LE(w.minimumSizeHint().height(), 600);
  w.show();
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(screen.contains(w.frameGeometry())) << w.frameGeometry().x() << "," << w.frameGeometry().y() << " "
                                                  << w.frameGeometry().width() << "x" << w.frameGeometry().height();
  for (QWidget* page : {w.CommunicationPage, w.ConfigurationPage, w.AboutPage}) {
    w.PageControl->setCurrentWidget(page);
    Snap(w, ("small-" + page->objectName().toStdString()).c_str());
  }
  w.close();
}

// A root without the keys of the links that were on switches them off, and the log says which in
// one line; a root that changes no link adds none.
TEST_F(FrmMainTest, ARootThatSwitchesLinksOffSaysWhichInOneLine) {
  std::ofstream(ini_) << "[QorRelay]\nActivateTCPIPOut=true\nActivateTCPIPCmdInt=true\nConfirmClose=false\n"
                         "[Plant.QorRelay]\nActivateTCPIPCmdInt=true\nConfirmClose=false\n"
                         "[Hall.QorRelay]\nActivateTCPIPCmdInt=true\nConfirmClose=false\n";
  ui::ScriptedPrompts prompts;
  Strict(prompts);
  TfrmMain w(OnTheFile(), &prompts);
  ASSERT_TRUE(w.ActivateTCPIPOUTCheckBox->isChecked());
  // The relay's own lines (the settings' change lines, one per root set, are apart).
  auto own = [&w] {
    std::vector<std::string> rows;
    for (const std::string& row : LogRows(w))
      if (row.find("|Settings|") == std::string::npos) rows.push_back(row);
    return rows;
  };
  const std::size_t before = own().size();
  w.RootEdit->setText("Plant");
  w.btnSet->click();
  EXPECT_FALSE(w.ActivateTCPIPOUTCheckBox->isChecked());
  EXPECT_TRUE(w.ActivateTCPIPCmdIntCheckBox->isChecked());
  std::vector<std::string> rows = own();
  ASSERT_EQ(rows.size(), before + 1);
  EXPECT_EQ(rows.front(), "1|QorRelay|Root \"Plant\" switched off: TCP/IP output");
  EXPECT_EQ(LogRows(w).front().rfind("1|Settings|Root: (none) -> Plant (the window, user ", 0), 0u);
  w.RootEdit->setText("Hall");
  w.btnSet->click();
  EXPECT_EQ(own().size(), before + 1) << "nothing went off";
}

}  // namespace
}  // namespace qor::router
