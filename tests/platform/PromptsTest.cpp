// The prompt interface: the scripted answers tests rely on, and the Qt dialogs answered by a timer
// that presses their buttons, as a person would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>

#include "platform/ui/QtPrompts.h"
#include "platform/ui/ScriptedPrompts.h"

using namespace qor::ui;

namespace {

// Each Answer call queues one reply, and questions take the replies in the order queued. The text
// given to AnswerMessage must match the question's text; "create it?" is accepted for a message
// that ends with it. Asked() records every question as its kind followed by its fields joined by
// "|".
TEST(ScriptedPrompts, AnswersInOrderAndLogsEveryQuestion) {
  ScriptedPrompts p;
  p.AnswerMessage(Answer::Yes, "create it?").AnswerInput("7").AnswerInput(std::nullopt).AnswerColor(0x0000FF);
  p.AnswerFont(FontChoice{"Arial", 10}).AnswerOpenFile("/tmp/a.log", "*.log");
  EXPECT_EQ(p.MessageBox("Confirm", "Directory does not exist. Do you want to create it?", MessageButtons::YesNo,
                         MessageIcon::Question),
            Answer::Yes);
  EXPECT_EQ(p.InputBox("Eventlog size", "Enter new size", "20"), "7");
  EXPECT_EQ(p.InputBox("Eventlog size", "Enter new size", "7"), std::nullopt) << "cancelled";
  EXPECT_EQ(p.ChooseColor(std::nullopt), 0x0000FFu);
  EXPECT_EQ(p.ChooseFont({"MS Sans Serif", 8})->name, "Arial");
  EXPECT_EQ(p.OpenFile("", ".", "Log files (*.log)|*.log"), "/tmp/a.log");
  EXPECT_EQ(p.Pending(), 0u);
  // The log leaves out the message icon and keeps the default each input box started with (20,
  // then 7). It writes "(none)" for a colour dialog given no start colour, and keeps an empty file
  // dialog title as an empty field.
  EXPECT_EQ(p.Asked(), (std::vector<std::string>{
                           "message Confirm|Directory does not exist. Do you want to create it?|YesNo",
                           "input Eventlog size|Enter new size|20", "input Eventlog size|Enter new size|7",
                           "color (none)", "font MS Sans Serif|8", "open |.|Log files (*.log)|*.log"}));
}

// A question is unexpected when the queue is empty, when the next queued answer is of another
// kind, or when its text does not match. The handler gets the logged form, and the question is
// answered as if cancelled: No for YesNo, Cancel for OkCancel, nothing for a directory. The queued
// answers stay for later.
TEST(ScriptedPrompts, AQuestionNobodyExpectedFailsAndIsCancelled) {
  std::vector<std::string> unexpected;
  ScriptedPrompts p;
  p.SetOnUnexpected([&](const std::string& q) { unexpected.push_back(q); });
  EXPECT_EQ(p.MessageBox("c", "Sure?", MessageButtons::YesNo, MessageIcon::Question), Answer::No) << "empty queue";
  p.AnswerInput("x");
  EXPECT_EQ(p.ChooseDirectory("Folder", "/"), std::nullopt) << "another kind of question";
  p.AnswerMessage(Answer::Ok, "Saved");
  EXPECT_EQ(p.MessageBox("c", "Failed", MessageButtons::OkCancel, MessageIcon::Error), Answer::Cancel)
      << "another text";
  EXPECT_EQ(unexpected, (std::vector<std::string>{"message c|Sure?|YesNo", "directory Folder|/", "message c|Failed|OkCancel"}));
  EXPECT_EQ(p.Pending(), 2u) << "the scripted answers wait for their questions";
}

// The default handler aborts the process with a message naming the question; EXPECT_DEATH checks
// that message in a child process.
TEST(ScriptedPrompts, DefaultHandlerStopsTheTest) {
  EXPECT_DEATH(ScriptedPrompts().InputBox("Eventlog size", "Enter new size", "20"),
               "Unexpected question to a person in a test: input Eventlog size");
}

// Pairs of "label|patterns" become Qt's "label (patterns)" joined by ";;". A label that already
// ends in its patterns is not given them twice, and ";" between patterns becomes a space. A label
// without patterns, or an empty text, passes through unchanged.
TEST(Prompts, FileFiltersInQtForm) {
  EXPECT_EQ(QtFileFilter("Log files (*.log)|*.log|Text files (*.txt)|*.txt"), "Log files (*.log);;Text files (*.txt)");
  EXPECT_EQ(QtFileFilter("Log files|*.log|Text files|*.txt"), "Log files (*.log);;Text files (*.txt)");
  EXPECT_EQ(QtFileFilter("Logs|*.log;*.txt"), "Logs (*.log *.txt)");
  EXPECT_EQ(QtFileFilter("All"), "All");
  EXPECT_EQ(QtFileFilter(""), "");
}

class QtPromptsTest : public ::testing::Test {
 protected:
  // QApplication keeps references to argc and argv, so both live in statics. The offscreen
  // platform lets dialogs run without a display, and an application made by an earlier test is
  // reused.
  static void SetUpTestSuite() {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "test_platform";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    QtPrompts::SetAnswersByDefault(false);  // these tests press the dialogs' buttons themselves
  }
  // Clearing the setting matters to QtPromptsWithoutDisplay below, which expects answers by
  // default on the offscreen platform.
  static void TearDownTestSuite() { QtPrompts::SetAnswersByDefault(std::nullopt); }
  // Acts on the modal dialog once it is up, as a person would.
  template <class Dialog>
  static void WhenShown(std::function<void(Dialog*)> act) {
    // The dialog call blocks in its own event loop, so the action must be set up before that call.
    // The timer, owned by qApp, checks every 10 ms until a modal widget of the wanted type is
    // active, then acts once.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
      if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
        // Deletion is deferred because this code runs inside the timer's own timeout signal.
        timer->deleteLater();
        act(d);
      }
    });
    timer->start(10);
  }
};

TEST_F(QtPromptsTest, MessageBoxReturnsTheButtonPressed) {
  QtPrompts prompts;
  WhenShown<QMessageBox>([](QMessageBox* box) {
    EXPECT_EQ(box->text().toStdString(), "Directory does not exist. Do you want to create it?");
    EXPECT_EQ(box->windowTitle().toStdString(), "Confirm");
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_EQ(prompts.MessageBox("Confirm", "Directory does not exist. Do you want to create it?", MessageButtons::YesNo,
                               MessageIcon::Question),
            Answer::Yes);
  // Closing a YesNo box without pressing a button reads as No.
  WhenShown<QMessageBox>([](QMessageBox* box) { box->reject(); });
  EXPECT_EQ(prompts.MessageBox("c", "t", MessageButtons::YesNo, MessageIcon::None), Answer::No) << "closed";
}

TEST_F(QtPromptsTest, InputBoxGivesTheTextOrNothing) {
  QtPrompts prompts;
  WhenShown<QInputDialog>([](QInputDialog* d) {
    EXPECT_EQ(d->labelText().toStdString(), "Enter new size");
    EXPECT_EQ(d->textValue().toStdString(), "20");
    // The dialog holds Unicode text, while InputBox returns it in the code page, where the
    // accented letter is the single byte 0xE9.
    d->setTextValue("caf\u00e9");
    d->accept();
  });
  EXPECT_EQ(prompts.InputBox("Eventlog size", "Enter new size", "20"), "caf\xe9") << "in the code page";
  WhenShown<QInputDialog>([](QInputDialog* d) { d->reject(); });
  EXPECT_EQ(prompts.InputBox("Eventlog size", "Enter new size", "20"), std::nullopt);
}

}  // namespace

// A host without a display (a service) must never wait on a question nobody can see.
TEST(QtPromptsWithoutDisplay, EveryQuestionIsAnsweredByItsDefault) {
  // This test sets up its own application because it can run without the fixture above having run.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "test_platform";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
  // This holds only because TearDownTestSuite cleared the fixture's explicit false.
  ASSERT_TRUE(QtPrompts::AnswersByDefault());
  QtPrompts prompts;
  // The default answer depends on the button set: Ok or Yes where offered, Cancel for RetryCancel
  // and Ignore for AbortRetryIgnore. An input box gives back its default text, and the file,
  // folder and colour choosers give nothing.
  const struct {
    MessageButtons buttons;
    Answer answer;
  } cases[] = {{MessageButtons::Ok, Answer::Ok},         {MessageButtons::OkCancel, Answer::Ok},
               {MessageButtons::YesNo, Answer::Yes},     {MessageButtons::YesNoCancel, Answer::Yes},
               {MessageButtons::RetryCancel, Answer::Cancel}, {MessageButtons::AbortRetryIgnore, Answer::Ignore}};
  for (const auto& c : cases)
    EXPECT_EQ(prompts.MessageBox("Caption", "Create the folder?", c.buttons, MessageIcon::Question), c.answer);
  EXPECT_EQ(prompts.InputBox("Caption", "Name:", "default"), std::optional<std::string>("default"));
  EXPECT_EQ(prompts.OpenFile("Open", "/tmp", "Ini-files|*.ini"), std::nullopt);
  EXPECT_EQ(prompts.ChooseDirectory("Folder", "/tmp"), std::nullopt);
  EXPECT_EQ(prompts.ChooseColor(std::nullopt), std::nullopt);
}
