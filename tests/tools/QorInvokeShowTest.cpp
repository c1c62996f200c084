// qorinvoke --show: a control in a window of its own, its events in a pane below it, its property
// pages and about box a click away. Driven offscreen in the test's process, and as a program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>

#include "../common/Loopback.h"
#include "ShowWindow.h"
#include "ToolRun.h"
#include "platform/com/Identifiers.h"
#include "platform/com/Runtime.h"
#include "platform/resources/Resources.h"
#include "platform/ui/PropertySheet.h"

using namespace qor;
using namespace qor::tools;
using namespace qor::tools::testing;

namespace {

// Shares one QApplication across the suite, sets the UI language to English before each test and
// resets it to 0 after.
class QorInvokeShow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Offscreen is used only when the caller has not already chosen a platform. The variable has
    // to be set before the QApplication is made.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // argc and argv are static because QApplication keeps references to them for its whole life;
    // locals would dangle once SetUpTestSuite returns.
    static int argc = 1;
    static char name[] = "test_tools";
    static char* argv[] = {name, nullptr};
    // An application object is made only if none exists, since a process may hold just one. It is
    // never deleted, so it lives until the process ends.
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override { platform::SetUiLanguageForTesting(platform::kLanguageEnglish); }
  void TearDown() override { platform::SetUiLanguageForTesting(0); }

  // On failure, EXPECT_EQ records the reason and the empty pointer is still returned; callers
  // ASSERT_TRUE on it.
  static com::ComPtr<automation::IDispatch> Create(const char* progId) {
    com::ComPtr<automation::IDispatch> object;
    std::string reason;
    EXPECT_EQ(com::CreateInstance(progId, com::IID_IDispatch, object, &reason), automation::S_OK) << reason;
    return object;
  }
};

TEST_F(QorInvokeShow, EmbedsTheControlAndOpensItsPagesInASheetTitledWithTheClass) {
  auto object = Create("POSTRIDER.PostriderCtrl.1");
  ASSERT_TRUE(object);
  EXPECT_EQ(ClassDescription("POSTRIDER.PostriderCtrl.1"), "Postrider Control");
  {
    // The window lives in an inner block so it is destroyed before the final check that the
    // control still hands out its window.
    ShowWindow window(*object.Get(), "POSTRIDER.PostriderCtrl.1", "Postrider Control");
    window.show();
    ASSERT_NE(window.ControlWindow(), nullptr);
    EXPECT_TRUE(window.isAncestorOf(window.ControlWindow()));
    EXPECT_EQ(window.windowTitle().toStdString(), "Postrider Control (POSTRIDER.PostriderCtrl.1) - qorinvoke");
    EXPECT_TRUE(window.PropertiesButton()->isEnabled());
    EXPECT_TRUE(window.AboutButton()->isEnabled());
    window.AddLine("event Receive(BSTR \"a\", BSTR \"b\")");
    EXPECT_EQ(window.EventPane()->toPlainText().toStdString(), "event Receive(BSTR \"a\", BSTR \"b\")");
    // Screenshots are saved only when QOR_SHOW_SHOT is set; its value is used as the file-name
    // prefix.
    if (const char* shot = std::getenv("QOR_SHOW_SHOT")) window.grab().save(QString(shot) + "-window.png");

    window.PropertiesButton()->click();
    auto* sheet = static_cast<ui::PropertySheet*>(window.findChild<QDialog*>("PropertySheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->isModal()) << "the control stays usable beside its pages";
    EXPECT_EQ(sheet->windowTitle().toStdString(), "Postrider Control Properties");
    EXPECT_NE(sheet->findChild<QWidget*>("PostriderPropPage"), nullptr);
    // Asking again returns the sheet already open instead of a second one.
    EXPECT_EQ(window.ShowProperties(), sheet) << "one sheet at a time";
    if (const char* shot = std::getenv("QOR_SHOW_SHOT")) sheet->grab().save(QString(shot) + "-sheet.png");

    // The about box is the control's own, modal: closed here as soon as it shows.
    bool sawAbout = false;
    // A zero-delay timer fires from the next event loop that runs. When the about box runs
    // modally, that loop is the box's own, so the lambda finds it as the active modal widget and
    // rejects it, which lets click() return.
    QTimer::singleShot(0, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        sawAbout = true;
        static_cast<QDialog*>(modal)->reject();
      }
    });
    window.AboutButton()->click();
    // sawAbout is true only if a modal widget was active when the timer fired.
    EXPECT_TRUE(sawAbout);
  }
  // The control keeps its window after ours went, and hands it out again.
  com::ComPtr<ui::IControlWindow> again;
  // Queries the same object for IID_IControlWindow into again.
  ASSERT_EQ(object.As(com::IID_IControlWindow, again), automation::S_OK);
  EXPECT_NE(again->Window(), nullptr);
}

TEST_F(QorInvokeShow, AnObjectWithoutWindowOrPagesSaysSo) {
  auto object = Create("QorLcs.Lcs.1");
  ASSERT_TRUE(object);
  ShowWindow window(*object.Get(), "QorLcs.Lcs.1", "Lcs Class");
  EXPECT_EQ(window.ControlWindow(), nullptr);
  EXPECT_NE(window.findChild<QWidget*>("NoWindowLabel"), nullptr);
  EXPECT_FALSE(window.PropertiesButton()->isEnabled());
  EXPECT_EQ(window.ShowProperties(), nullptr);
  EXPECT_FALSE(window.AboutButton()->isEnabled());
}

// As a program: the operations run in the window and print as usual; --events ends it.
TEST(QorInvokeShowProgram, RunsTheOperationsAndPrintsAsUsual) {
  const std::string port = std::to_string(qor::testing::FreePort());
  // The ToolOptions give stdin from /dev/null and add a UTF-8 locale and the offscreen platform to
  // the child's environment.
  ToolResult r = RunTool(QORINVOKE_TOOL, {"--show", "--events", "0.5", "POSTRIDER.PostriderCtrl.1",
                                          "put LocalComputerAndPortName = \":" + port + "\"",
                                          "put RemoteComputerAndPortName = \"127.0.0.1:" + port + "\"",
                                          "call Send(\"hello\")", "wait 0.5"},
                         ToolOptions{"/dev/null", {"LC_ALL=C.UTF-8", "QT_QPA_PLATFORM=offscreen"}});
  EXPECT_EQ(r.status, 0) << r.err;
  // The prefix checked is ok for each put, then Send's result, I4 1.
  EXPECT_EQ(r.out.rfind("ok\nok\nI4 1\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("event Receive(BSTR \"127.0.0.1:" + port + "\", BSTR \"hello\")"), std::string::npos) << r.out;
  ToolResult bad = RunTool(QORINVOKE_TOOL, {"--show", "--events", "0", "QorLcs.Lcs.1", "get NoSuch"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("qorinvoke: get NoSuch: DISP_E_UNKNOWNNAME"), std::string::npos) << bad.err;
}

}  // namespace
