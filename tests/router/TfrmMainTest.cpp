// QorRelay's window offscreen: start-up without a file, a file without keys, a root, the command
// interface hiding and showing it, saving at close. With QOR_SCREENSHOTS=DIR each page is also
// written there as a picture, to be looked at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QLabel>
#include <QTableWidget>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../common/PtyLine.h"
#include "platform/ui/ScriptedPrompts.h"
#include "router/app/TfrmMain.h"

namespace qor::router {
namespace {

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "test_router";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

class FrmMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    ::setenv("LC_MESSAGES", "C", 1);  // English texts, also in the controls' own libraries
    ::unsetenv("LC_ALL");
    char pattern[] = "/tmp/qor-frm-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    ini_ = folder_ + "/line1.ini";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string ReadIni() {
    std::ifstream in(ini_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Snap(QWidget& w, const char* name) {
    if (const char* dir = std::getenv("QOR_SCREENSHOTS")) w.grab().save(QString("%1/%2.png").arg(dir, name));
  }
  std::string folder_, ini_;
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
    RelayArguments args;
    args.hasSettings = true;
    args.settingsFile = ini_;
    TfrmMain w(args, &prompts);
    EXPECT_TRUE(w.ActivateRS232RadioButton->isChecked());
    EXPECT_FALSE(w.ActivateTcpIpRadioButton->isChecked());
    EXPECT_TRUE(w.SpyCheckBox->isChecked());
    EXPECT_TRUE(w.ConfirmCloseCheckBox->isChecked());
    EXPECT_FALSE(w.SendUnknownCmdCheckBox->isChecked());
    EXPECT_FALSE(w.ActivateTCPIPOUTCheckBox->isChecked());
    EXPECT_EQ(w.size(), QSize(532, 700));
    w.show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // Shown, the window keeps the default size unless its texts need more room (fonts differ).
    EXPECT_EQ(w.size(), QSize(532, 700).expandedTo(w.minimumSizeHint())) << w.width() << "x" << w.height();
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
  RelayArguments args;
  args.hasSettings = true;
  args.settingsFile = ini_;
  ui::ScriptedPrompts prompts;
  prompts.SetOnUnexpected([](const std::string& q) { ADD_FAILURE() << q; });
  TfrmMain w(args, &prompts);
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
  RelayArguments args;
  args.hasSettings = true;
  args.settingsFile = ini_;
  ui::ScriptedPrompts prompts;
  TfrmMain w(args, &prompts);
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

}  // namespace
}  // namespace qor::router
