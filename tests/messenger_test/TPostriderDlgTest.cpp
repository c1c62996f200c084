// The test program's dialog with its real controls, created by ProgID through the build's registry,
// talking over loopback: two dialogs crossed in one process, a station that never answers, the
// fields' checks through scripted prompts.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "../common/CellNeeds.h"
#include "../common/Loopback.h"
#include "messenger_test/TPostriderDlg.h"
#include "platform/text/AnsiText.h"
#include "platform/ui/ScriptedPrompts.h"

namespace qor::tpostrider::test {
namespace {

using qor::testing::FreePort;

using Field = CTPostriderDlg::Field;

// A single QApplication serves the whole suite; each test gets scripted prompts that fail the test
// on any question it did not queue an answer for.
class TPostriderDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
  }

  void SetUp() override {
    // A question with no answer queued by AnswerMessage fails the test instead of blocking.
    prompts_.SetOnUnexpected([](const std::string& q) { ADD_FAILURE() << "unexpected question: " << q; });
  }

  // A dialog listening on a port of its own, with the other options as given.
  std::unique_ptr<CTPostriderDlg> Make(StartOptions options = {}) {
    // Another process may take a port FreePort reported, so up to 20 dialogs are tried. The
    // checked CanReceive box tells whether the dialog's listener started.
    for (int attempt = 0; attempt < 20; ++attempt) {
      options.local = ":" + std::to_string(FreePort());
      auto dialog = std::make_unique<CTPostriderDlg>(options);
      // Prompts are attached after construction, so only later field checks use the scripted
      // answers.
      dialog->SetPrompts(&prompts_);
      if (dialog->CanReceiveCheckBox->isChecked()) return dialog;
    }
    ADD_FAILURE() << "no free port";
    return nullptr;
  }
  static std::string Address(CTPostriderDlg& d) { return "127.0.0.1" + d.MeEdit->text().toStdString(); }
  // The dialog's log as the lines it was given (each event's time left out).
  static std::vector<LogEntry> Entries(CTPostriderDlg& d) {
    std::vector<LogEntry> entries;
    // The event's time is dropped, so entries can be compared exactly.
    for (const hosts::EventLog::Event& e : d.Log().Events()) entries.push_back({e.level, e.sender, e.description});
    return entries;
  }

  // A person typing into a field and leaving it.
  static void Type(QLineEdit* field, const QString& text) {
    field->setText(text);
    // setText alone does not emit editingFinished (Qt emits it on Return or when focus leaves), so
    // it is emitted by hand to make the dialog take the value.
    emit field->editingFinished();
  }
  // qWaitFor keeps the event loop running for up to 10000 ms until done returns true.
  static bool Wait(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }
  static std::string Text(QLineEdit* e) { return e->text().toStdString(); }

  // Saves a picture of `w` in $TPOSTRIDER_SHOTS when that is set, to look at; never in the repository.
  static void Shot(QWidget& w, const char* name) {
    // Nothing is written unless the environment variable is set.
    if (const char* dir = std::getenv("TPOSTRIDER_SHOTS")) {
      QTest::qWait(100);  // the log draws its rows when the loop turns
      w.grab().save(QDir(dir).filePath(QString(name) + ".png"));
    }
  }

  ui::ScriptedPrompts prompts_;
};

TEST_F(TPostriderDialog, StartsWithTheStateOfItsControlsAndTheCaptionsOfItsTable) {
  auto d = Make();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->windowTitle(), "Post Rider - Test Program");
  EXPECT_EQ(Text(d->RemoteEdit), "127.0.0.1:7701");
  EXPECT_EQ(Text(d->TimeoutEdit), "60");
  EXPECT_EQ(Text(d->QueueWarningSizeEdit), "20");
  EXPECT_EQ(Text(d->PeriodEdit), "1000");
  for (QLineEdit* counter : {d->RecvEdit, d->SentEdit, d->AckEdit, d->ErrorEdit, d->QueueWarningEdit}) {
    EXPECT_EQ(Text(counter), "0") << counter->objectName().toStdString();
    EXPECT_TRUE(counter->isReadOnly());
  }
  EXPECT_TRUE(d->CanReceiveCheckBox->isChecked());
  // CanReceive is shown but cannot be clicked: it only shows whether the listener runs.
  EXPECT_FALSE(d->CanReceiveCheckBox->isEnabled());
  EXPECT_FALSE(d->Autosending());

  hosts::CPostrider& m = d->Messenger();
  EXPECT_EQ("127.0.0.1" + m.LocalComputerAndPortName(), Address(*d));
  EXPECT_EQ(m.RemoteComputerAndPortName(), "127.0.0.1:7701");
  EXPECT_EQ(m.SendTimeout(), 60);
  EXPECT_EQ(m.QueueSizeThreshold(), 20);
  hosts::TChronicleX& log = d->Log();
  auto text = [&](const char16_t* name) { return platform::ToAnsi(log.Get(name).Str()); };
  // The property is converted to VT_I4 before it is compared with 250.
  EXPECT_EQ(automation::Convert(log.Get(u"MaxNoOfEvents"), automation::VT_I4)->I4(), 250);
  EXPECT_EQ(text(u"TimeCaption"), "Time");
  EXPECT_EQ(text(u"EventCaption"), "Event");
  EXPECT_EQ(text(u"FontName"), "MS Sans Serif");
  std::vector<int32_t> shown;
  // If FilterLevel is not an array, shown stays empty and the comparison fails.
  if (const automation::SafeArray* levels = log.Get(u"FilterLevel").Array())
    for (const automation::Variant& v : levels->items) shown.push_back(automation::Convert(v, automation::VT_I4)->I4());
  // Sorted, because the order inside the array does not matter.
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<int32_t>{-1, 0, 1, 2})) << "every level the program logs is shown";

  // Every element of the table by its name, with its caption.
  struct Named {
    const char* name;
    const char* caption;
  };
  for (const Named& n : {Named{"SendButton", "&Send"}, Named{"ClearButton", "&Clear"}, Named{"GetSizeButton", "Get size"},
                         Named{"EchoCheckBox", "Echo received message"}, Named{"AutosendCheckBox", "Autosend"},
                         Named{"CanReceiveCheckBox", "CanReceive"}}) {
    // Found by object name; a missing element stops this test with its name.
    auto* b = d->findChild<QAbstractButton*>(n.name);
    ASSERT_TRUE(b) << n.name;
    EXPECT_EQ(b->text().toStdString(), n.caption);
  }
  for (const Named& n : {Named{"MessageGroup", "Message string"}, Named{"LogGroup", "Log"},
                         Named{"StatisticsGroup", "Statistics"}, Named{"TestGroup", "Test"},
                         Named{"ConnectionGroup", "Connection"}}) {
    auto* g = d->findChild<QGroupBox*>(n.name);
    ASSERT_TRUE(g) << n.name;
    EXPECT_EQ(g->title().toStdString(), n.caption);
  }
  QStringList labels;
  for (QLabel* l : d->findChildren<QLabel*>()) labels << l->text();
  // "Timeout " includes its trailing space, as the label is captioned.
  for (const char* caption : {"Recv", "Sent", "Ack", "Error", "Queue warning", "Period", "Timeout ", "Remote", "Me",
                              "Queue warning size"})
    EXPECT_TRUE(labels.contains(caption)) << caption;
  for (const char* name : {"MessageEdit", "RecvEdit", "SentEdit", "AckEdit", "ErrorEdit", "QueueWarningEdit",
                           "PeriodEdit", "TimeoutEdit", "RemoteEdit", "MeEdit", "QueueWarningSizeEdit", "QueueSizeEdit"})
    EXPECT_TRUE(d->findChild<QLineEdit*>(name)) << name;
  QWidget* logHost = d->findChild<QWidget*>("EventLog");
  QWidget* messengerHost = d->findChild<QWidget*>("Messenger");
  ASSERT_TRUE(logHost && messengerHost);
  EXPECT_EQ(logHost->findChildren<QWidget*>().size() > 0, true) << "the log's window is embedded";
  EXPECT_TRUE(messengerHost->findChild<QWidget*>("PostriderCtrl")) << "the messenger's window is embedded";
  EXPECT_EQ(d->AboutAction->text(), "&About TPostrider...");
  EXPECT_EQ(d->AboutMessengerAction->text(), "About &Postrider ActiveX Control...");
}

// The dialogs are crossed: each one's remote address points at the other's listener.
TEST_F(TPostriderDialog, TwoCrossedDialogsExchangeAMessageAndClearEmptiesOne) {
  auto a = Make(), b = Make();
  ASSERT_TRUE(a && b);
  Type(a->RemoteEdit, QString::fromStdString(Address(*b)));
  Type(b->RemoteEdit, QString::fromStdString(Address(*a)));
  Type(a->MessageEdit, "Cmd;cam=1");
  a->SendButton->click();
  // Waits for both sides: b's receipt and a's acknowledgement.
  ASSERT_TRUE(Wait([&] { return b->Statistics().received == 1 && a->Statistics().acknowledged == 1; }));

  EXPECT_EQ(Entries(*b), (std::vector<LogEntry>{{1, Address(*a), "Cmd;cam=1"}}));
  std::vector<LogEntry> ack = Entries(*a);
  ASSERT_EQ(ack.size(), 1u);
  // An acknowledgement is logged at level 2 by OnAck, with the message id in its text.
  EXPECT_EQ(ack[0].level, 2);
  EXPECT_EQ(ack[0].sender, "OnAck");
  EXPECT_NE(ack[0].description.find("[ms] id = 1"), std::string::npos) << ack[0].description;
  // a has one message sent and one acknowledged, b one received; every other counter is zero.
  EXPECT_EQ(a->Statistics(), (Counters{0, 1, 1, 0, 0}));
  EXPECT_EQ(b->Statistics(), (Counters{1, 0, 0, 0, 0}));
  EXPECT_EQ(Text(a->SentEdit), "1");
  EXPECT_EQ(Text(a->AckEdit), "1");
  EXPECT_EQ(Text(b->RecvEdit), "1");
  a->show();
  Shot(*a, "tpostrider-sender");
  b->show();
  Shot(*b, "tpostrider-receiver");

  // Clear resets a's counters, the fields that show them and a's log; b keeps its entry.
  a->ClearButton->click();
  EXPECT_EQ(a->Statistics(), Counters{});
  EXPECT_EQ(Text(a->SentEdit), "0");
  EXPECT_EQ(Text(a->AckEdit), "0");
  EXPECT_TRUE(a->Log().Events().empty());
  EXPECT_EQ(b->Log().Events().size(), 1u) << "the other dialog's log is its own";
}

// Enter confirms the field it is pressed in; only in the message field does it send.
TEST_F(TPostriderDialog, EnterSendsOnlyFromTheMessageField) {
  auto a = Make(), b = Make();
  ASSERT_TRUE(a && b);
  a->show();
  // Gives the shown window a turn of the loop before focus and keys go to it.
  QTest::qWait(20);
  a->MessageEdit->setText("Cmd;cam=1");
  // Return and Enter are both pressed in each other field; neither may send.
  for (QLineEdit* field : {a->RemoteEdit, a->TimeoutEdit, a->PeriodEdit, a->QueueWarningSizeEdit, a->MeEdit}) {
    // The remote field gets b's address, so any send would reach a real listener, and the
    // confirmed address can be checked.
    if (field == a->RemoteEdit) field->setText(QString::fromStdString(Address(*b)));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Enter);
    EXPECT_EQ(a->Statistics().sent, 0u) << "Enter in " << field->objectName().toStdString();
  }
  EXPECT_EQ(a->Messenger().RemoteComputerAndPortName(), Address(*b)) << "Enter confirmed the remote address";
  a->MessageEdit->setFocus();
  QTest::keyClick(a->MessageEdit, Qt::Key_Return);
  // The sent counter rises as soon as the key is pressed; delivery is waited for separately.
  EXPECT_EQ(a->Statistics().sent, 1u);
  ASSERT_TRUE(Wait([&] { return b->Statistics().received == 1; }));
  EXPECT_EQ(Entries(*b), (std::vector<LogEntry>{{1, Address(*a), "Cmd;cam=1"}}));
  a->hide();
}

// The dialog gives way to an 800x600 screen, and opens whole on the screen it has.
TEST_F(TPostriderDialog, FitsASmallScreen) {
  auto d = Make();
  ASSERT_TRUE(d);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(d->minimumSizeHint().height(), 600);
  EXPECT_LE(d->minimumSizeHint().width(), 800);
  // The window is placed partly off-screen; once shown, its frame must lie inside the available
  // area.
  d->move(-40, -30);
  d->show();
  QTest::qWait(50);
  EXPECT_TRUE(screen.contains(d->frameGeometry()));
  Shot(*d, "small-screen");
  d->hide();
}

TEST_F(TPostriderDialog, EchoOnBothSidesBouncesUntilClearedOnOne) {
  auto a = Make(), b = Make();
  ASSERT_TRUE(a && b);
  Type(a->RemoteEdit, QString::fromStdString(Address(*b)));
  Type(b->RemoteEdit, QString::fromStdString(Address(*a)));
  a->EchoCheckBox->click();
  b->EchoCheckBox->click();
  Type(a->MessageEdit, "ping");
  a->SendButton->click();
  // Three or more receipts on each side show the messages bouncing back and forth.
  ASSERT_TRUE(Wait([&] { return a->Statistics().received >= 3 && b->Statistics().received >= 3; }));

  // From now on b stops echoing, while a still echoes each message it gets.
  b->EchoCheckBox->click();  // cleared on one side
  ASSERT_FALSE(b->EchoCheckBox->isChecked());
  // Once every message sent has been received and acknowledged, nothing is on its way: the bouncing
  // has stopped, and each side's counters tell the same story.
  auto settled = [&] {
    const Counters &x = a->Statistics(), &y = b->Statistics();
    // Settled means each side received what the other sent and every send was acknowledged.
    return x.sent == y.received && y.sent == x.received && x.acknowledged == x.sent && y.acknowledged == y.sent;
  };
  ASSERT_TRUE(Wait(settled));
  const Counters x = a->Statistics(), y = b->Statistics();
  // a sent one more than it received: its first message was not an echo. b received one more than
  // it sent: the message that arrived after echo was cleared went unanswered.
  EXPECT_EQ(x.sent, x.received + 1) << "A sent the first one and echoed every one it got";
  EXPECT_EQ(y.sent + 1, y.received) << "B echoed all but the last one it got";
  EXPECT_EQ(x.errors + y.errors, 0u);
  for (const LogEntry& e : Entries(*b)) {
    // Level 1 entries are received messages; each must be "ping" from a.
    if (e.level == 1) {
      EXPECT_EQ(e, (LogEntry{1, Address(*a), "ping"}));
    }
  }
}

TEST_F(TPostriderDialog, AutosendToAStationThatNeverAnswersPilesUpWarnsAndThenFailsThemAll) {
  // The test expects no acknowledgement from this address, so the queue only grows.
  qor::testing::HeldPort silent(true);
  auto a = Make();
  ASSERT_TRUE(a);
  Type(a->RemoteEdit, QString::fromStdString(silent.Address()));
  // A time-out of 1, a warning size of 2 and a period of 10, so warnings and failures come within
  // the wait.
  Type(a->TimeoutEdit, "1");
  Type(a->QueueWarningSizeEdit, "2");
  Type(a->PeriodEdit, "10");
  Type(a->MessageEdit, "tick");
  a->AutosendCheckBox->click();
  ASSERT_TRUE(a->Autosending());
  EXPECT_EQ(a->AutosendInterval(), 10);

  // Either three warnings or a first failure ends this wait, whichever comes first.
  ASSERT_TRUE(Wait([&] { return a->Statistics().queueWarnings >= 3 || a->Statistics().errors > 0; }));
  // If nothing has failed yet, the queue size equals everything sent so far.
  if (a->Statistics().errors == 0) {
    a->GetSizeButton->click();
    EXPECT_EQ(a->QueueSizeEdit->text().toUInt(), a->Statistics().sent) << "nothing has left the queue yet";
  }
  ASSERT_TRUE(Wait([&] { return a->Statistics().errors > 0; }));
  a->AutosendCheckBox->click();
  EXPECT_FALSE(a->Autosending());
  // Once autosend stops, every message sent must end up failing.
  ASSERT_TRUE(Wait([&] { return a->Statistics().errors == a->Statistics().sent; }));
  EXPECT_EQ(a->Statistics().acknowledged, 0u);

  // The warnings name the receiver and count past the threshold; the first failure takes every
  // message queued behind it along, in the order they were sent, with no time on the net.
  std::vector<LogEntry> log = Entries(*a);
  std::vector<LogEntry> warnings, errors;
  for (const LogEntry& e : log) (e.level == 0 ? warnings : errors).push_back(e);
  ASSERT_GE(warnings.size(), 3u);
  // With a warning size of 2, the first warning comes at queue size 3 and the next at 4.
  EXPECT_EQ(warnings[0], (LogEntry{0, silent.Address(), "OnQueueSize = 3"}));
  EXPECT_EQ(warnings[1], (LogEntry{0, silent.Address(), "OnQueueSize = 4"}));
  EXPECT_EQ(warnings.size(), a->Statistics().queueWarnings);
  ASSERT_GE(errors.size(), 3u);
  EXPECT_EQ(errors.size(), a->Statistics().errors);
  // Failures are logged at level -1 by OnError.
  EXPECT_EQ(errors[0].level, -1);
  EXPECT_EQ(errors[0].sender, "OnError");
  EXPECT_NE(errors[0].description.find("id = 1"), std::string::npos) << errors[0].description;
  // Messages dropped behind the first failure never left, so MsNet is 0 for them.
  EXPECT_NE(errors[1].description.find("MsNet : 0 [ms] id = 2"), std::string::npos) << errors[1].description;
  EXPECT_NE(errors[2].description.find("MsNet : 0 [ms] id = 3"), std::string::npos) << errors[2].description;
}

// The time-out accepts integers from 1 to 1000; an empty field gets the plain integer message
// instead.
TEST_F(TPostriderDialog, ATimeOutOutOfRangeIsRefusedAndTheMessengerKeepsItsOwn) {
  auto d = Make();
  ASSERT_TRUE(d);
  struct Case {
    const char* typed;
    const char* message;
  };
  for (const Case& c : {Case{"0", "Please enter an integer between 1 and 1000."},
                        Case{"1001", "Please enter an integer between 1 and 1000."},
                        Case{"", "Please enter an integer."}}) {
    // The answer is queued before typing; Pending() returning 0 shows the question was asked.
    prompts_.AnswerMessage(ui::Answer::Ok, c.message);
    Type(d->TimeoutEdit, c.typed);
    EXPECT_EQ(prompts_.Pending(), 0u) << c.typed;
    EXPECT_EQ(d->Messenger().SendTimeout(), 60) << c.typed;
    EXPECT_EQ(Text(d->TimeoutEdit), c.typed) << "the field keeps what was typed, to be put right";
  }

  // While the time-out cannot be taken, no other change is taken either, and a box clicked meanwhile
  // goes back.
  qor::testing::HeldPort dead;
  // The field still holds "", so every other change is checked against it first and raises the
  // same prompt.
  prompts_.AnswerMessage(ui::Answer::Ok, "Please enter an integer.");
  Type(d->RemoteEdit, QString::fromStdString(dead.Address()));
  // The messenger keeps its old remote address while the time-out is refused.
  EXPECT_EQ(d->Messenger().RemoteComputerAndPortName(), "127.0.0.1:7701");
  prompts_.AnswerMessage(ui::Answer::Ok, "Please enter an integer.");
  d->AutosendCheckBox->click();
  // The clicked box is set back to unchecked.
  EXPECT_FALSE(d->AutosendCheckBox->isChecked());
  EXPECT_FALSE(d->Autosending());
  prompts_.AnswerMessage(ui::Answer::Ok, "Please enter an integer.");
  d->EchoCheckBox->click();
  EXPECT_FALSE(d->EchoCheckBox->isChecked());
  EXPECT_EQ(prompts_.Pending(), 0u);

  // Put right, the time-out is taken, and so is the address typed meanwhile.
  Type(d->TimeoutEdit, "1000");
  // With the time-out taken, the remote address typed while it was refused is taken too.
  EXPECT_EQ(d->Messenger().SendTimeout(), 1000);
  EXPECT_EQ(d->Messenger().RemoteComputerAndPortName(), dead.Address());
  Type(d->TimeoutEdit, "1");
  EXPECT_EQ(d->Messenger().SendTimeout(), 1);
  // Six prompts in all: three for the cases above and three for the blocked changes.
  EXPECT_EQ(prompts_.Asked().size(), 6u);
}

TEST_F(TPostriderDialog, ChangingMeRestartsTheListenerAndShowsWhetherItCanReceive) {
  auto d = Make();
  ASSERT_TRUE(d);
  // This port is already in use, so the dialog's listener cannot start on it, yet the messenger
  // still takes the name.
  qor::testing::HeldPort taken(true);
  Type(d->MeEdit, QString::fromStdString(":" + std::to_string(taken.Port())));
  EXPECT_FALSE(d->CanReceiveCheckBox->isChecked()) << "the port is in use";
  EXPECT_EQ(d->Messenger().LocalComputerAndPortName(), ":" + std::to_string(taken.Port()));
  // Text with no port leaves the box unchecked as well.
  Type(d->MeEdit, "no port");
  EXPECT_FALSE(d->CanReceiveCheckBox->isChecked());
  // Another process can take a free port first, so up to 20 are tried until the box is checked.
  for (int attempt = 0; attempt < 20 && !d->CanReceiveCheckBox->isChecked(); ++attempt)
    Type(d->MeEdit, QString::fromStdString("127.0.0.1:" + std::to_string(FreePort())));
  EXPECT_TRUE(d->CanReceiveCheckBox->isChecked());
  EXPECT_TRUE(d->Messenger().CanReceive());
}

// Enter in the unchanged Me field, or leaving it, keeps the listener: a message half received on
// it still arrives and is acknowledged.
TEST_F(TPostriderDialog, MeUnchangedKeepsTheListenerAndAMessageHalfReceived) {
  auto d = Make();
  ASSERT_TRUE(d);
  // substr(1) drops the leading colon of ":port".
  const uint16_t port = static_cast<uint16_t>(std::stoi(Text(d->MeEdit).substr(1)));
  // A non-blocking raw socket; the result of connect is not checked, and the send below is retried
  // until the connection is up.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // Sender address and command without the closing NUL, so the message stays half received.
  const std::string half = "127.0.0.1:1:Cmd;half=1";
  ASSERT_TRUE(Wait([&] { return ::send(fd, half.data(), half.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(half.size()); }));
  QTest::qWait(100);  // the listener takes the connection and what came on it
  Type(d->MeEdit, d->MeEdit->text());  // Enter without a change
  emit d->MeEdit->editingFinished();    // and the focus leaving
  // "" is a one-byte array holding NUL; sending it completes the message.
  ASSERT_EQ(::send(fd, "", 1, MSG_NOSIGNAL), 1);
  char ack = 0;
  // recv is retried on the non-blocking socket until the newline acknowledgement comes back.
  EXPECT_TRUE(Wait([&] { return ::recv(fd, &ack, 1, 0) == 1; })) << "the connection was dropped";
  EXPECT_EQ(ack, '\n');
  ::close(fd);
  // The receive counter shows the half-received message was delivered after Me was confirmed.
  EXPECT_EQ(Text(d->RecvEdit), "1");
  EXPECT_TRUE(d->CanReceiveCheckBox->isChecked());
}

// At the dialog's default size the log's columns show what they hold: the time, a sender's whole
// address and an acknowledgement line with its message id, measured in the log view's own font.
TEST_F(TPostriderDialog, TheLogShowsWholeAddressesAndOutcomeLinesAtTheDefaultSize) {
  auto d = Make();
  ASSERT_TRUE(d);
  d->show();
  QTest::qWait(50);
  // An outcome line built from wide numbers, to test the width of the description column.
  d->Log().Add(2, "OnAck", OutcomeText(99999, 60000, 60000));
  // The longest IPv4 address and port a sender can have.
  d->Log().Add(1, "255.255.255.255:65535", "Cmd;cam=1");
  d->Log().Add(1, "127.0.0.1:7701", "Cmd;blob=" + std::string(50000, 'A'));  // shown cut
  auto* v = d->findChild<QTableView*>("ListView");
  ASSERT_TRUE(v);
  QHeaderView* header = v->horizontalHeader();
  // The width a cell's content needs, as measured by CellNeeds.
  auto needs = [v](int row, int column) { return qor::testing::CellNeeds(v, row, column); };
  for (int row : {0, 1, 2}) {
    EXPECT_GE(header->sectionSize(1), needs(row, 1)) << "time";
    EXPECT_GE(header->sectionSize(2), needs(row, 2)) << "sender";
  }
  // Only the outcome row is checked in column 3; the cut blob row may be wider than its column.
  EXPECT_GE(header->sectionSize(3), needs(2, 3)) << "the outcome line with its id";
  Shot(*d, "default-size");
  d->hide();
}

TEST_F(TPostriderDialog, AutosendRunsAtThePeriodAndStopsWhenCleared) {
  qor::testing::HeldPort dead;
  auto d = Make();
  ASSERT_TRUE(d);
  Type(d->RemoteEdit, QString::fromStdString(dead.Address()));
  d->AutosendCheckBox->click();
  EXPECT_TRUE(d->Autosending());
  EXPECT_EQ(d->AutosendInterval(), 1000);
  Type(d->PeriodEdit, "250");
  EXPECT_EQ(d->AutosendInterval(), 250);
  Type(d->PeriodEdit, "0");
  // A period of 0 becomes the 10 ms shortest interval.
  EXPECT_EQ(d->AutosendInterval(), 10) << "as short as a window timer runs";
  prompts_.AnswerMessage(ui::Answer::Ok, "Please enter an integer.");
  // An empty period is refused with a prompt and keeps the previous interval.
  Type(d->PeriodEdit, "");
  EXPECT_EQ(d->AutosendInterval(), 10);
  Type(d->PeriodEdit, "500");
  // Clearing Autosend stops it; the next period typed must not start it again.
  d->AutosendCheckBox->click();
  EXPECT_FALSE(d->Autosending());
  Type(d->PeriodEdit, "300");
  EXPECT_FALSE(d->Autosending()) << "a new period starts nothing while Autosend is clear";
}

// Options given at start show in the fields and reach the messenger, the same as typed values.
TEST_F(TPostriderDialog, StartOptionsAreTakenAsIfTyped) {
  qor::testing::HeldPort dead;
  StartOptions o;
  o.remote = dead.Address();
  o.timeout = 7;
  o.message = "Cmd;cam=1";
  o.echo = true;
  o.autosendMs = 60000;
  auto d = Make(o);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Messenger().RemoteComputerAndPortName(), dead.Address());
  EXPECT_EQ(Text(d->RemoteEdit), dead.Address());
  EXPECT_EQ(d->Messenger().SendTimeout(), 7);
  EXPECT_EQ(Text(d->TimeoutEdit), "7");
  EXPECT_EQ(Text(d->MessageEdit), "Cmd;cam=1");
  EXPECT_TRUE(d->EchoCheckBox->isChecked());
  EXPECT_EQ(Text(d->PeriodEdit), "60000");
  EXPECT_TRUE(d->AutosendCheckBox->isChecked());
  EXPECT_TRUE(d->Autosending());
  EXPECT_EQ(d->AutosendInterval(), 60000);
}

TEST_F(TPostriderDialog, TheAboutBoxesShowTheProgramsAndTheMessengersVersions) {
  auto d = Make();
  ASSERT_TRUE(d);
  // TPOSTRIDER_TOOL is defined by the build and points at the file the version is read from.
  d->SetVersionFile(TPOSTRIDER_TOOL);
  std::string title, product, version;
  // The runner replaces the About box's modal run: it records the title and both labels, saves a
  // picture and returns 1.
  d->SetDialogRunner([&](QDialog& box) {
    title = box.windowTitle().toStdString();
    product = box.findChild<QLabel*>("Label269")->text().toStdString();
    version = box.findChild<QLabel*>("Label268")->text().toStdString();
    box.show();
    Shot(box, "tpostrider-about");
    return 1;
  });
  d->AboutAction->trigger();
  EXPECT_EQ(title, "About TPostrider");
  EXPECT_EQ(product, "TPostrider - Postrider test program");
  EXPECT_EQ(version.rfind("Version ", 0), 0u) << version;
  EXPECT_NE(version.find(" Build "), std::string::npos) << version;

  // The messenger's own box runs modally inside the control; it is closed as soon as it shows.
  std::string messengerTitle;
  // Queued with a 0 ms timer, so it runs once the control's modal loop turns and closes whichever
  // modal widget is active.
  QTimer::singleShot(0, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      messengerTitle = box->windowTitle().toStdString();
      box->close();
    }
  });
  d->AboutMessengerAction->trigger();
  EXPECT_EQ(messengerTitle, "About Postrider");
}

}  // namespace
}  // namespace qor::tpostrider::test
